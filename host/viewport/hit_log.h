#pragma once
// The hits a viewport collects from the objects it tests.

#include <cstdint>
#include <vector>

class INode;

// One hit: the node, its distance (the view depth of the hit, smaller is nearer) and what
// the object says it hit (for sub-objects, the element index).
struct HitRecord {
    INode* node = nullptr;
    float distance = 0.0f;
    uint32_t hitInfo = 0;
};

class HitLog {
public:
    void LogHit(INode* node, float distance, uint32_t hitInfo) { hits_.push_back({node, distance, hitInfo}); }
    void Clear() { hits_.clear(); }
    int Count() const { return int(hits_.size()); }
    const std::vector<HitRecord>& Hits() const { return hits_; }
    // The nearest hit (the first of equals), or null.
    const HitRecord* ClosestHit() const {
        const HitRecord* best = nullptr;
        for (const HitRecord& h : hits_)
            if (!best || h.distance < best->distance) best = &h;
        return best;
    }

private:
    std::vector<HitRecord> hits_;
};
