#pragma once
// Scene time as the host counts it: signed 32-bit ticks, 4800 per second.

#include <cstdint>
#include <limits>

using TimeValue = int32_t;

inline constexpr TimeValue TIME_TICKSPERSEC = 4800;
inline constexpr TimeValue TIME_NegInfinity = std::numeric_limits<TimeValue>::min();
inline constexpr TimeValue TIME_PosInfinity = std::numeric_limits<TimeValue>::max();

// Ticks per frame for a whole-number frame rate (integer division, as the host does).
constexpr TimeValue TicksPerFrameFor(int frameRate) {
    return frameRate > 0 ? TIME_TICKSPERSEC / frameRate : TIME_TICKSPERSEC;
}

// A closed range of ticks. FOREVER and NEVER are the host's two special intervals.
class Interval {
public:
    constexpr Interval() = default;
    constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}

    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    constexpr void Set(TimeValue s, TimeValue e) { start_ = s, end_ = e; }
    constexpr void SetStart(TimeValue s) { start_ = s; }
    constexpr void SetEnd(TimeValue e) { end_ = e; }
    constexpr void SetInstant(TimeValue t) { start_ = end_ = t; }
    constexpr void SetInfinite() { start_ = TIME_NegInfinity, end_ = TIME_PosInfinity; }
    constexpr void SetEmpty() { start_ = TIME_NegInfinity, end_ = TIME_NegInfinity; }

    constexpr bool Empty() const { return start_ == TIME_NegInfinity && end_ == TIME_NegInfinity; }
    constexpr bool InInterval(TimeValue t) const { return !Empty() && start_ <= t && t <= end_; }
    constexpr TimeValue Duration() const { return end_ - start_ + 1; }

    // Intersection, as the host's validity intervals combine.
    constexpr Interval& operator&=(const Interval& o) {
        if (Empty() || o.Empty() || o.start_ > end_ || o.end_ < start_) {
            SetEmpty();
        } else {
            start_ = start_ > o.start_ ? start_ : o.start_;
            end_ = end_ < o.end_ ? end_ : o.end_;
        }
        return *this;
    }
    constexpr bool operator==(const Interval&) const = default;

private:
    TimeValue start_ = TIME_NegInfinity;
    TimeValue end_ = TIME_NegInfinity;
};

inline constexpr Interval FOREVER{TIME_NegInfinity, TIME_PosInfinity};
inline constexpr Interval NEVER{};
