/*
 * Keeps the host's session state in one object and passes changes on: a new time to the registered
 * callbacks, prompt text to the sink, a pick mode through its exit and enter calls. Redraw
 * requests are only counted. Callers reach the current object through GetCOREInterface, which
 * prefers an installed one to the built-in.
 */
#include "host/interface.h"

#include "host/scene/scene.h"
#include "host/storage/builtin_classes.h"
#include "host/storage/class_directory.h"
#include "host/viewport/pick_mode.h"

#include <algorithm>

Interface::Interface() : classes_(std::make_unique<ClassDirectory>()), scene_(std::make_unique<Scene>()) {
    RegisterBuiltinClasses(*classes_);
}

Interface::~Interface() = default;

void Interface::DisplayTempPrompt(const std::wstring& text, int /*milliseconds*/) {
    prompt_ = text;
    if (sink_) sink_(text);
}

void Interface::RemoveTempPrompt() {
    prompt_.clear();
    if (sink_) sink_(std::wstring());
}

void Interface::SetPickMode(PickModeCallback* mode) {
    if (PickModeCallback* old = pickMode_) {
        // Cleared before ExitMode, so a mode that calls ClearPickMode from there finds null and is
        // not exited twice.
        pickMode_ = nullptr;
        old->ExitMode(*this);
    }
    pickMode_ = mode;
    if (mode) mode->EnterMode(*this);
}

void Interface::RedrawViews(TimeValue) { ++redraws_; }

void Interface::SetTime(TimeValue t) {
    if (t == time_) return;
    time_ = t;
    // A copy: a callback may unregister callbacks; those it removed are not called.
    const std::vector<TimeChangeCallback*> callbacks = timeCallbacks_;
    for (TimeChangeCallback* tc : callbacks)
        if (std::find(timeCallbacks_.begin(), timeCallbacks_.end(), tc) != timeCallbacks_.end()) tc->TimeChanged(t);
}

void Interface::RegisterTimeChangeCallback(TimeChangeCallback* tc) {
    if (tc && std::find(timeCallbacks_.begin(), timeCallbacks_.end(), tc) == timeCallbacks_.end())
        timeCallbacks_.push_back(tc);
}

void Interface::UnRegisterTimeChangeCallback(TimeChangeCallback* tc) { std::erase(timeCallbacks_, tc); }

namespace {
Interface* g_interface = nullptr;
}

Interface* GetCOREInterface() {
    // Constructed on the first call, even while another interface is installed.
    static Interface builtIn;
    return g_interface ? g_interface : &builtIn;
}

// Not owned: install another or nullptr before ip is destroyed.
void SetCOREInterface(Interface* ip) { g_interface = ip; }
