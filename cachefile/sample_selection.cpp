#include "cachefile/sample_selection.h"

#include "cachefile/reader.h"

#include <cmath>
#include <cstdlib>

namespace TesselTools {

namespace {

// Positions beyond this many samples are folded into it before truncation, so the integer
// steps below never overflow; a cache this long does not exist.
constexpr float kMaxSamplePosition = 1.0e9f;

} // namespace

void SelectSample(ElementPlayState& e, const PlaybackSettings& settings, const SampleGrid& grid) {
    e.inPlayRange = true;
    e.notStarted = false;
    e.interpolate = false;
    const int64_t last = int64_t(grid.numSamples) - 1;
    const int32_t inORT = settings.inORT, outORT = settings.outORT;
    const bool reverse = settings.reverse;

    // Nothing recorded: nothing to show under any out-of-range type.
    if (last < 0) {
        e.inPlayRange = false;
        e.sampleIndex = e.nextSample = 0;
        e.sampleFraction = 0.0f;
        return;
    }

    const float step = float(grid.stepSize > 0 ? grid.stepSize : 1);
    float a = e.position / step;
    if (std::isnan(a)) a = 0.0f;
    if (a > kMaxSamplePosition) a = kMaxSamplePosition;
    if (a < -kMaxSamplePosition) a = -kMaxSamplePosition;
    int64_t idx = int64_t(a); // truncates toward zero
    const bool neg = a < 0.0f;
    float frac = std::fabs(a - float(idx));
    int32_t effOut = outORT;

    // A single sample has a cycle of length zero: Loop and Ping-Pong show that sample.
    bool single = false;
    auto showSingle = [&] {
        single = true;
        idx = 0;
        frac = 0.0f;
    };

    // Before the range.
    if (idx < 0 || (neg && inORT >= kOrtLoop && idx == 0)) {
        if (!reverse) e.notStarted = true;
        switch (inORT) {
        case kOrtHold:
            idx = 0;
            frac = 0.0f;
            break;
        case kOrtLoop:
            if (last == 0) {
                showSingle();
            } else if (!(idx == 0 && frac == 0.0f)) {
                // A whole position is its own sample: stepping back one and taking the
                // complement would give the sample before it with weight 1.
                if (neg && frac > 0.0f) --idx;
                if (idx <= 0) idx += ((-idx) / last + 1) * last;
                if (frac > 0.0f) {
                    frac = 1.0f - frac;
                    // A weight too close to 1 for float is the next sample itself.
                    if (frac >= 1.0f) {
                        frac = 0.0f;
                        ++idx;
                    }
                }
                effOut = kOrtLoop;
            }
            break;
        case kOrtPingPong:
            if (last == 0) {
                showSingle();
            } else {
                idx = std::llabs(idx);
                effOut = kOrtPingPong;
            }
            break;
        default:
            e.inPlayRange = false;
            idx = 0;
            frac = 0.0f;
            break;
        }
    }

    // After the range.
    if (!single && (idx > last || (effOut >= kOrtLoop && idx == last))) {
        if (reverse) e.notStarted = true;
        switch (effOut) {
        case kOrtHold:
            idx = last;
            frac = 0.0f;
            break;
        case kOrtLoop:
            if (last == 0) showSingle();
            else if (!(idx == last && frac == 0.0f)) idx %= last;
            break;
        case kOrtPingPong:
            if (last == 0) {
                showSingle();
            } else {
                const int64_t q = idx / last;
                const bool odd = q % 2 != 0;
                idx = odd ? (q + 1) * last - idx : idx - q * last;
                if (frac > 0.0f && odd) {
                    --idx;
                    frac = 1.0f - frac;
                }
            }
            break;
        default:
            e.inPlayRange = false;
            frac = 0.0f;
            idx = last;
            break;
        }
    }

    // The second sample.
    int64_t next = idx;
    if (single) {
        // shown as it is, never blended
    } else if (frac <= 0.0f) {
        frac = 0.0f;
        if ((!reverse && idx == last && outORT == kOrtHide) || (reverse && idx == 0 && inORT == kOrtHide))
            e.inPlayRange = false;
    } else if (neg && idx == 0 && inORT == kOrtHold) {
        frac = 0.0f;
        next = 0;
    } else if (neg && idx == 0 && inORT == kOrtHide) {
        e.inPlayRange = false;
        frac = 0.0f;
        if (!reverse) e.notStarted = true;
    } else {
        next = idx + 1;
        if (next > last) {
            if (reverse) e.notStarted = true;
            switch (effOut) {
            case kOrtHold:
                next = last;
                frac = 0.0f;
                break;
            case kOrtLoop:
                frac = 0.0f;
                next = 0;
                break;
            case kOrtPingPong:
                frac = 1.0f - frac;
                next = idx;
                --idx;
                break;
            default:
                e.inPlayRange = false;
                frac = 0.0f;
                break;
            }
        }
    }

    e.sampleIndex = int32_t(idx);
    e.sampleFraction = frac;
    e.nextSample = int32_t(next);
    e.interpolate = e.inPlayRange && settings.interpolate && frac > 0.0f;
}

bool tsCacheReader::selectSamples(CachePlayState& state, int element) { return selectSamples(state, element, true); }

bool tsCacheReader::selectSamples(CachePlayState& state, int element, bool copyShared) {
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        return false;
    }
    const int count = header_->numNodes;
    if (element >= count) return false;
    if (state.elements.size() < size_t(count)) state.elements.resize(size_t(count));
    dropDecompositions(false);
    const SampleGrid grid{header_->step, header_->numSamples};
    const int first = element < 0 ? 0 : element, end = element < 0 ? count : element + 1;
    ElementPlayState* elements = state.elements.data();
    // Elements at one position share one selection (it depends on nothing else): the
    // common frame without groups or activation selects once.
    const float at = first < end ? elements[first].position : 0.0f;
    // A frame on several threads also looks for the elements' other inputs being the first
    // one's, in the same pass.
    bool shared = true, same = frameThreads_ > 1;
    for (int i = first + 1; i < end; ++i) {
        shared &= elements[i].position == at;
        same = same && SameInputs(elements[i], elements[first]);
    }
    sharedSelection_ = shared && first < end;
    sameInputs_ = sharedSelection_ && same && first == 0 && end == count;
    if (sharedSelection_) {
        ElementPlayState& lead = elements[first];
        SelectSample(lead, state.settings, grid);
        if (copyShared)
            for (int i = first + 1; i < end; ++i) CopySelection(elements[i], lead);
    } else {
        // Each element's selection is its own: spread over the threads of the frame being built.
        auto select = [&](size_t begin, size_t stop) {
            for (size_t i = begin; i < stop; ++i) SelectSample(elements[size_t(first) + i], state.settings, grid);
        };
        WorkerPool* workers = pool(frameThreads_);
        if (workers && end - first > 1024)
            workers->run(size_t(end - first), size_t(end - first) / size_t(4 * workers->threads()) + 1, select);
        else
            select(0, size_t(end - first));
    }

    // Loading as the elements ask reads each missing sample once, in order of first need.
    auto need = [this](int32_t s) {
        if (s < 0 || s >= header_->numSamples || info_->loadedSamples[size_t(s)]) return true;
        const bool ok = loadSample(s, false);
        if (ok && !keepFileOpen_) close();
        return ok;
    };
    for (int i = first; i < (sharedSelection_ ? first + 1 : end); ++i) {
        const ElementPlayState& e = elements[i];
        if (e.sampleIndex < 0) continue;
        if (!need(e.sampleIndex) || (e.interpolate && !need(e.nextSample))) {
            // The caller that meant to copy the shared selection will not get to it.
            if (sharedSelection_ && !copyShared)
                for (int k = first + 1; k < end; ++k) CopySelection(elements[k], elements[first]);
            return false;
        }
    }
    return true;
}

} // namespace TesselTools
