#include "host/interface.h"

#include "host/scene/scene.h"
#include "host/storage/builtin_classes.h"
#include "host/storage/class_directory.h"
#include "host/viewport/pick_mode.h"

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
        pickMode_ = nullptr;
        old->ExitMode(*this);
    }
    pickMode_ = mode;
    if (mode) mode->EnterMode(*this);
}

void Interface::RedrawViews(TimeValue) { ++redraws_; }

namespace {
Interface* g_interface = nullptr;
}

Interface* GetCOREInterface() {
    static Interface builtIn;
    return g_interface ? g_interface : &builtIn;
}

void SetCOREInterface(Interface* ip) { g_interface = ip; }
