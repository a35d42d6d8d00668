/*
 * Turns raw counts into a rounded percentage and a prompt line, and keeps the counters and status
 * override behind the status field. A report stores its counts, repaints, prompts, then hands the
 * guard's answer back to the running loop.
 */
#include "ui/progress.h"

#include "host/interface.h"

#include <cmath>

namespace TesselTools {

int ProgressPercent(uint32_t done, uint32_t total) {
    if (total == 0) return 0;
    // Adding 0.5 before floor rounds to nearest: 2 of 3 gives 67.17, so 67.
    const float percent = std::floor(static_cast<float>(done) / static_cast<float>(total) * 100.0f + 0.5f);
    // Clamped before the conversion: a count past the end must not overflow the int.
    return percent >= 100.0f ? 100 : static_cast<int>(percent);
}

std::wstring FormatProgressText(std::wstring_view format, int percent) {
    const std::wstring number = std::to_wstring(percent);
    std::wstring text;
    text.reserve(format.size() + number.size());
    for (size_t i = 0; i < format.size(); ++i) {
        // A '%' in last place fails the bounds test and is copied below.
        if (format[i] == L'%' && i + 1 < format.size()) {
            if (format[i + 1] == L'i') {
                text += number;
                ++i;
                continue;
            }
            if (format[i + 1] == L'%') {
                text += L'%';
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

void ProgressState::SetStatusText(std::optional<std::wstring> text) {
    status_ = std::move(text);
    repaint();
}

bool ProgressState::Progress(uint32_t done, uint32_t total) {
    done_ = static_cast<int32_t>(done);
    total_ = static_cast<int32_t>(total);
    repaint();
    GetCOREInterface()->DisplayTempPrompt(FormatProgressText(format_, ProgressPercent(done, total)), 1000);
    return guard_->poll();
}

void ProgressState::Reset() {
    done_ = -1;
    total_ = -1;
    status_.reset();
    // Repainted last, so the hook sees the cleared state; the format text is kept.
    repaint();
}

} // namespace TesselTools
