/*
 * Runs the creation of an object as a state machine fed by mouse events. An event the current
 * state admits goes through Send, which calls the callback, places the node by the matrix and
 * gives the answer to Finish, which settles the state. In Done, Aborted and Failed the handlers do
 * nothing, so a null callback is never called.
 */
#include "host/viewport/create_mode.h"

#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"

CreateSession::CreateSession(Interface& ip, ClassDesc& cd, ViewExp& vpt)
    : ip_(&ip), vpt_(&vpt), baseName_(cd.ClassName() ? cd.ClassName() : L"Object") {
    object_ = std::dynamic_pointer_cast<Object>(cd.Create(false));
    callback_ = object_ ? object_->GetCreateMouseCallBack() : nullptr;
    if (!callback_) {
        object_.reset();
        state_ = State::Failed;
    }
}

void CreateSession::Send(int msg, int point, IPoint2 m) {
    const int answer = callback_->proc(*vpt_, msg, point, 0, m, mat_);
    if (node_ && answer != CREATE_ABORT) node_->SetNodeTM(0, mat_ * vpt_->GetConstructionTM());
    Finish(answer);
}

void CreateSession::Finish(int answer) {
    if (answer == CREATE_CONTINUE) return;
    if (answer == CREATE_STOP) {
        state_ = State::Done;
        return;
    }
    if (node_) ip_->GetScene().DeleteNode(node_);
    node_ = nullptr;
    object_.reset();
    state_ = State::Aborted;
}

void CreateSession::FreeMove(IPoint2 m) {
    if (state_ == State::Waiting) Send(MOUSE_FREEMOVE, 0, m);
    else if (state_ == State::Creating) Send(MOUSE_MOVE, point_, m);
}

void CreateSession::Press(IPoint2 m) {
    if (state_ == State::Waiting) {
        // Named like the host names new objects: the class name and the first free number.
        node_ = ip_->GetScene().CreateNode(object_, baseName_ + L"001", true);
        // Set before Send, because the callback may complete or abort on this first point and that
        // state must stand.
        state_ = State::Creating;
        point_ = 0;
    } else if (state_ != State::Creating) {
        return;
    }
    Send(MOUSE_POINT, point_, m);
    // The first press sends point 0 and leaves 1 here, which drags then move; the release sets
    // point 1 and leaves 2 for the next press.
    ++point_;
}

void CreateSession::Drag(IPoint2 m) {
    if (state_ == State::Creating) Send(MOUSE_MOVE, point_, m);
}

void CreateSession::Release(IPoint2 m) {
    if (state_ != State::Creating) return;
    Send(MOUSE_POINT, point_, m);
    ++point_;
}

void CreateSession::Abort() {
    if (state_ != State::Waiting && state_ != State::Creating) return;
    Send(MOUSE_ABORT, point_, {});
    // An abort ends creation whatever the callback answered.
    if (state_ == State::Waiting || state_ == State::Creating) Finish(CREATE_ABORT);
}
