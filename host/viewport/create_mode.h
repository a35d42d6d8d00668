#pragma once
// Interactive creation of an object by dragging in a viewport, the way the create panel
// drives it.
//
// A session makes a new object of its class at once (ClassDesc::Create) and sends every
// mouse event to the object's creation callback (Object::GetCreateMouseCallBack) with the
// new node's matrix in construction-plane space. The first press makes the node at the
// origin of that matrix; after every call the node takes the matrix (times the
// construction matrix). Points are numbered from 0: a press is point n, the drag after it
// moves point n + 1, and the release sets point n + 1. The callback answers whether
// creation goes on, is complete (the node stays) or is aborted (the node goes, with the
// object); an abort event (right click or Escape) asks the callback too.

#include "host/math/matrix3.h"
#include "host/viewport/viewport.h"

#include <memory>
#include <string>

class ClassDesc;
class Interface;
class Object;
class ViewExp;

enum MouseMessage { MOUSE_ABORT = 0, MOUSE_POINT, MOUSE_MOVE, MOUSE_FREEMOVE };
// What a creation callback answers.
inline constexpr int CREATE_STOP = 0;
inline constexpr int CREATE_CONTINUE = 1;
inline constexpr int CREATE_ABORT = -1;

class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack() = default;
    // msg is a MouseMessage; mat is the new node's matrix in construction-plane space.
    virtual int proc(ViewExp& vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
};

class CreateSession {
public:
    enum class State {
        Waiting,  // no press yet
        Creating, // pressed, the callback goes on
        Done,     // the callback completed the object
        Aborted,  // aborted; the node, if any, is gone
        Failed,   // the class made no object or the object has no creation callback
    };

    CreateSession(Interface& ip, ClassDesc& cd, ViewExp& vpt);

    void FreeMove(IPoint2 m);
    void Press(IPoint2 m);
    void Drag(IPoint2 m);
    void Release(IPoint2 m);
    void Abort();

    State state() const { return state_; }
    // The object being made (null once aborted), and its node once pressed.
    Object* object() const { return object_.get(); }
    INode* node() const { return node_; }

private:
    void Send(int msg, int point, IPoint2 m);
    void Finish(int answer);

    Interface* ip_;
    ViewExp* vpt_;
    std::wstring baseName_;
    std::shared_ptr<Object> object_;
    CreateMouseCallBack* callback_ = nullptr;
    INode* node_ = nullptr;
    Matrix3 mat_;
    int point_ = 0;
    State state_ = State::Waiting;
};
