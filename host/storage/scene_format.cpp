/*
 * Orders the reference graph by a depth-first walk that keeps its path in a vector instead of on
 * the call stack, so a long chain in a file cannot exhaust the stack.
 */
#include "host/storage/scene_format.h"

#include <algorithm>

namespace scenefile {

std::string OrderReferences(const std::vector<std::vector<int32_t>>& targets, int maxDepth,
                            std::vector<uint32_t>& makersFirst) {
    const size_t n = targets.size();
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(n, kNew);
    std::vector<int> depth(n, 0); // longest chain of references below the object
    std::vector<uint32_t> post;
    post.reserve(n);
    struct Frame {
        uint32_t object;
        size_t slot;
    };
    std::vector<Frame> path;
    for (uint32_t root = 0; root < n; ++root) {
        if (state[root] != kNew) continue;
        state[root] = kOnPath;
        path.push_back({root, 0});
        while (!path.empty()) {
            Frame& f = path.back();
            const std::vector<int32_t>& slots = targets[f.object];
            if (f.slot < slots.size()) {
                const int32_t t = slots[f.slot++];
                if (t < 0) continue;
                // Meeting an object still on the path closes a loop; an object that references
                // itself is caught here too.
                if (state[size_t(t)] == kOnPath) return "the references form a loop through object " + std::to_string(t);
                if (state[size_t(t)] == kDone) {
                    depth[f.object] = std::max(depth[f.object], depth[size_t(t)] + 1);
                } else {
                    state[size_t(t)] = kOnPath;
                    // This may move the vector's storage and leave f dangling, so f is not used
                    // again before the next turn fetches it anew.
                    path.push_back({uint32_t(t), 0});
                }
                continue;
            }
            const uint32_t done = f.object;
            path.pop_back();
            state[done] = kDone;
            post.push_back(done);
            if (depth[done] > maxDepth)
                return "references nest deeper than " + std::to_string(maxDepth) + " levels below object " +
                       std::to_string(done);
            if (!path.empty()) depth[path.back().object] = std::max(depth[path.back().object], depth[done] + 1);
        }
    }
    // An object finishes after all it references, so the reverse puts makers first: for
    // {{1,2},{2},{}} the finishing order 2, 1, 0 becomes 0, 1, 2.
    makersFirst.assign(post.rbegin(), post.rend());
    return {};
}

} // namespace scenefile
