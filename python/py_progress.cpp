#include "python/py_progress.h"
#include "host/function_publishing.h"
#include "host/platform.h"
#include "python/py_common.h"

namespace tspy {

using namespace TesselTools;

namespace {

// The module's platform: a cancel asked for by a progress callback reaches the guard of the
// running operation as the cancel key would.
ConsolePlatform& Platform() {
    static ConsolePlatform platform;
    return platform;
}

} // namespace

ProgressScope::ProgressScope(ProgressState& progress, py::object callback)
    : progress_(progress), callback_(std::move(callback)) {
    if (!callback_.is_none()) progress_.SetRepaintHook([this] { report(); });
}

ProgressScope::~ProgressScope() {
    progress_.SetRepaintHook(nullptr);
    py::gil_scoped_acquire gil;
    callback_ = py::object();
    error_.reset();
}

void ProgressScope::report() {
    if (!progress_.running()) return;
    // A cancel holds until the work ends: a phase that starts later swallows a cancel key
    // pressed before it began, so every later report asks again.
    if (failed_) {
        Platform().RequestCancel();
        return;
    }
    py::gil_scoped_acquire gil;
    try {
        const std::wstring text = FormatProgressText(progress_.progressFormat(), ProgressPercent(uint32_t(progress_.done()), uint32_t(progress_.total())));
        const py::object answer = callback_(progress_.done(), progress_.total(), Utf8(text));
        // Only an explicit False cancels: a callback that returns nothing goes on.
        if (py::isinstance<py::bool_>(answer) && !answer.cast<bool>()) {
            failed_ = true;
            Platform().RequestCancel();
        }
    } catch (py::error_already_set& e) {
        error_.emplace(std::move(e));
        failed_ = true;
        Platform().RequestCancel();
    }
}

void ProgressScope::rethrow() {
    if (error_) {
        py::error_already_set e = std::move(*error_);
        error_.reset();
        throw e;
    }
}

void BindProgress(py::module_& m) {
    SetWindowingPlatform(&Platform());
    // debugPrint and every script print go to Python's sys.stdout.
    SetScriptListener([](std::wstring_view text) {
        py::gil_scoped_acquire gil;
        py::module_::import("sys").attr("stdout").attr("write")(Utf8(text));
    });
    (void)m;
}

} // namespace tspy
