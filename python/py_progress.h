#pragma once
// Progress of long work reported to a Python callback, which cancels by answering False.
// The C++ work runs with the GIL released; each report takes it back for the call.

#include "ui/progress.h"

#include <pybind11/pybind11.h>

#include <optional>

namespace tspy {

class ProgressScope {
public:
    // callback(done, total, text) or None; reports come through progress's repaint hook.
    ProgressScope(TesselTools::ProgressState& progress, pybind11::object callback);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    // Raises what the callback raised, once the work is over (the GIL held).
    void rethrow();

private:
    void report();

    TesselTools::ProgressState& progress_;
    pybind11::object callback_;
    bool failed_ = false; // cancelled, by an answer or an error
    std::optional<pybind11::error_already_set> error_;
};

} // namespace tspy
