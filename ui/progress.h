#pragma once
// The object's progress state: how far the running long operation is, the text the prompt
// line shows for it, and the status text that replaces the computed status meanwhile.
//
// Every long operation (loading samples, recording, explode, key reduction, the activation
// sweep) hands the same callback to the reader, the writer or its own loop. The callback
// shows a temporary prompt and polls the long-operation guard, so Escape (Ctrl-C on the
// command line) cancels wherever the operation is.

#include "cachefile/cache_base.h"
#include "cachefile/long_operation.h"
#include "resources/strings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace TesselTools {

// Progress format texts: one %i for the percentage; "%%" is a literal percent sign.
inline constexpr std::wstring_view kProgressReadingCache = L"Reading Cache (%i %%) ...";
inline constexpr std::wstring_view kProgressAnalyzingScene = L"Analyzing scene (%i %%) ...";
inline constexpr std::wstring_view kProgressWritingCache = L"Writing Cache (%i %%) ...";
inline constexpr std::wstring_view kProgressCreatingObjects = L"Creating Objects (%i %%) ...";
inline constexpr std::wstring_view kProgressCreatingAnimation = L"Creating Animation (%i %%) ...";
inline constexpr std::wstring_view kProgressReducingKeys = L"Reducing Keys (%i %%) ...";

// Status texts shown while an operation runs.
inline constexpr ResString kStatusLoading{IDS_STATUS_LOADING};
inline constexpr ResString kStatusSaving{IDS_STATUS_SAVING};
inline constexpr ResString kStatusCreatingObjects{IDS_STATUS_CREATING_OBJECTS};
inline constexpr ResString kStatusCreatingAnimation{IDS_STATUS_CREATING_ANIMATION};
inline constexpr ResString kStatusReducingKeys{IDS_STATUS_REDUCING_KEYS};

// floor(done / total * 100 + 0.5) in single precision; 0 when total is 0. A report past
// the end (done > total) shows 100.
int ProgressPercent(uint32_t done, uint32_t total);

// Replaces each "%i" with percent and each "%%" with '%'; every other character, a lone
// '%' included, is copied as it is. Unlike printf a stray directive cannot read past the
// arguments, so any text may be set as the format.
std::wstring FormatProgressText(std::wstring_view format, int percent);

class ProgressState {
public:
    // The guard is polled by every progress report; the caller keeps it alive and begins
    // and ends it around the operation.
    explicit ProgressState(LongOperationGuard& guard) : guard_(&guard) {}

    // Counters of the running operation; both -1 when none runs.
    int32_t done() const { return done_; }
    int32_t total() const { return total_; }
    bool running() const { return done_ >= 0 && total_ >= 0; }

    // The running operation's progress format text (one of the kProgress texts); reading
    // the cache until an operation sets its own.
    void SetProgressFormat(std::wstring format) { format_ = std::move(format); }
    const std::wstring& progressFormat() const { return format_; }

    // With a text the status field shows it instead of the computed status; with none it
    // returns to the computed status. Either way the status field is repainted at once.
    void SetStatusText(std::optional<std::wstring> text);
    void ClearStatusText() { SetStatusText(std::nullopt); }
    const std::optional<std::wstring>& statusOverride() const { return status_; }

    // Called whenever the status field must be repainted (after new counters or a new
    // status text). Empty while no rollout shows the status field.
    void SetRepaintHook(std::function<void()> hook) { repaint_ = std::move(hook); }

    // The progress report: stores the counters, repaints the status field, shows the
    // formatted text as a temporary prompt for one second and returns the guard's answer
    // (false: cancel).
    bool Progress(uint32_t done, uint32_t total);
    // Progress as the callback the reader, writer and long loops take. It refers to this
    // state, which must outlive it.
    ProgressCallback Callback() {
        return [this](uint32_t d, uint32_t t) { return Progress(d, t); };
    }

    // Ends an operation: counters back to -1 and no status override, and the status field
    // repainted so it shows the computed status again.
    void Reset();

private:
    void repaint() const {
        if (repaint_) repaint_();
    }

    LongOperationGuard* guard_;
    int32_t done_ = -1;
    int32_t total_ = -1;
    std::wstring format_{kProgressReadingCache};
    std::optional<std::wstring> status_;
    std::function<void()> repaint_;
};

} // namespace TesselTools
