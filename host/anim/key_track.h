#pragma once
// Key-track editing the keyframed controllers share: a track is a vector of keys with a
// `time` member, kept in time order except while it is being filled by index.

#include "host/anim/controller.h"
#include "host/undo.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keytrack {

template <class Key> auto LowerBound(const std::vector<Key>& keys, TimeValue t) {
    return std::lower_bound(keys.begin(), keys.end(), t, [](const Key& k, TimeValue v) { return k.time < v; });
}

// Index of the key at exactly t in a sorted track, or -1.
template <class Key> int Find(const std::vector<Key>& keys, TimeValue t) {
    auto it = LowerBound(keys, t);
    return it != keys.end() && it->time == t ? int(it - keys.begin()) : -1;
}

// Where a key at t goes in a sorted track, and whether one is there already.
template <class Key> std::pair<size_t, bool> Slot(const std::vector<Key>& keys, TimeValue t) {
    auto it = LowerBound(keys, t);
    return {size_t(it - keys.begin()), it != keys.end() && it->time == t};
}

// Stable by time; of keys sharing a time the last one written stays.
template <class Key> void Sort(std::vector<Key>& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    std::vector<Key> out;
    out.reserve(keys.size());
    for (const Key& k : keys) {
        if (!out.empty() && out.back().time == k.time) out.back() = k;
        else out.push_back(k);
    }
    keys.swap(out);
}

// The times around key i over which it shapes the value: from its reach-th neighbour
// before to its reach-th neighbour after (open ends beyond the track).
template <class Key> Interval Reach(const std::vector<Key>& keys, int i, int reach) {
    const int n = int(keys.size());
    const TimeValue lo = i - reach >= 0 ? keys[size_t(i - reach)].time : TIME_NegInfinity;
    const TimeValue hi = i + reach < n ? keys[size_t(i + reach)].time : TIME_PosInfinity;
    return {lo, hi};
}

template <class Key> class Clip : public TrackClipObject {
public:
    Clip(Interval copied, std::vector<Key> k) : TrackClipObject(copied), keys(std::move(k)) {}
    int NumKeys() const override { return int(keys.size()); }
    std::vector<Key> keys;
};

template <class Key> std::unique_ptr<TrackClipObject> CopyRange(const std::vector<Key>& keys, Interval range) {
    std::vector<Key> picked;
    if (!range.Empty())
        for (const Key& k : keys)
            if (range.InInterval(k.time)) picked.push_back(k);
    return std::make_unique<Clip<Key>>(range, std::move(picked));
}

// Removes the keys inside range from a sorted track; answers where they were.
template <class Key> size_t EraseRange(std::vector<Key>& keys, Interval range) {
    auto first = std::lower_bound(keys.begin(), keys.end(), range.Start(),
                                  [](const Key& k, TimeValue v) { return k.time < v; });
    auto last = std::find_if(first, keys.end(), [&](const Key& k) { return k.time > range.End(); });
    const size_t at = size_t(first - keys.begin());
    keys.erase(first, last);
    return at;
}

// The clip's keys moved to range: their times shifted by range.Start() - clip start.
template <class Key> std::vector<Key> Moved(const Clip<Key>& clip, Interval range) {
    std::vector<Key> out = clip.keys;
    const TimeValue shift = range.Start() - clip.range.Start();
    for (Key& k : out) k.time += shift;
    return out;
}

// A controller's keys before and after a copy; undo and redo put one or the other back.
template <class State> class StateRestore : public RestoreObj {
public:
    StateRestore(std::function<void(const State&)> apply, State before, State after)
        : apply_(std::move(apply)), before_(std::move(before)), after_(std::move(after)) {}
    void Restore(bool) override { apply_(before_); }
    void Redo() override { apply_(after_); }
    std::wstring Description() const override { return L"controller keys"; }

private:
    std::function<void(const State&)> apply_;
    State before_, after_;
};

// Records a change of a controller's state for undo when theHold is holding. The record
// borrows the controller: whatever removed it (a node deletion, an undone explode) is a
// later step, undone before this one runs.
template <class State> void RecordChange(std::function<void(const State&)> apply, State before, State after) {
    if (theHold.Holding())
        theHold.Put(std::make_unique<StateRestore<State>>(std::move(apply), std::move(before), std::move(after)));
}

} // namespace keytrack
