#include "recording/deformation.h"

#include "cachefile/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace TesselTools {

using namespace format;

namespace {

// One multi-sample row under analysis. The samples that equal the base before the first
// one that differs are only counted, so an element that never deforms (most of a scene)
// holds no positions per sample.
struct Capture {
    size_t row = 0;
    std::vector<Point3> base;
    int32_t leading = 0;                      // samples equal to base before samples[0]
    std::vector<std::vector<Point3>> samples; // every sample from the first change on

    bool deforms() const { return !samples.empty(); }
    const std::vector<Point3>& at(int32_t k) const {
        return k < leading ? base : samples[size_t(k - leading)];
    }
    const std::vector<Point3>& last() const { return samples.empty() ? base : samples.back(); }
    void add(std::vector<Point3> positions) {
        if (samples.empty() && positions == base)
            ++leading;
        else
            samples.push_back(std::move(positions));
    }
};

void PutI32(std::vector<uint8_t>& out, int32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    StoreI32(out.data() + at, v);
}

bool Straight(const DeformFrame& prev, const DeformFrame& mid, const DeformFrame& next) {
    const size_t n = std::min({prev.positions.size(), mid.positions.size(), next.positions.size()});
    for (size_t v = 0; v < n; ++v) {
        const Point3 &a = prev.positions[v], &b = mid.positions[v], &c = next.positions[v];
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs((b[i] - a[i]) - (c[i] - b[i])) <= kDeformTolerance)) return false;
    }
    return true;
}

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

} // namespace

DeformAnalysis AnalyzeDeformation(std::vector<RecordElement>& table, const RecordTimeline& timeline,
                                  const ProgressCallback& progress) {
    std::vector<RecordElement> singles;
    std::vector<Capture> captures;
    for (size_t i = 0; i < table.size(); ++i) {
        const RecordElement& row = table[i];
        if (row.startTick == row.endTick) {
            singles.push_back(row);
            continue;
        }
        std::unique_ptr<Mesh> mesh = CaptureNodeMesh(row.node, row.startTick);
        if (!mesh) continue;
        captures.push_back({i, std::move(mesh->verts), 0, {}});
    }

    // One sample alone shows no motion, and its record count of 0 would leave a reader
    // nothing to divide by.
    const int32_t numSamples = timeline.numSamples();
    const int32_t numFrames = numSamples >= 2 ? numSamples : 0;
    for (int32_t k = 0; k < numFrames; ++k) {
        const TimeValue t = timeline.tick(k);
        for (Capture& c : captures) {
            const RecordElement& row = table[c.row];
            if (t < row.startTick || t > row.endTick) {
                // Outside its own range an element is taken at its start tick: its base.
                c.add(c.base);
                continue;
            }
            std::unique_ptr<Mesh> mesh = CaptureNodeMesh(row.node, t);
            // Frames must hold one position list of one length per element. A capture that
            // fails, or comes back with another vertex count, repeats the previous positions
            // rather than shifting every later element's vertices within the frame.
            if (!mesh || mesh->verts.size() != c.base.size())
                c.add(c.last());
            else
                c.add(std::move(mesh->verts));
        }
        if (progress) (void)progress(uint32_t(k + 1), uint32_t(numFrames));
    }

    DeformAnalysis result;
    std::vector<RecordElement> reordered;
    std::vector<Capture*> deforming;
    for (Capture& c : captures)
        if (c.deforms()) {
            reordered.push_back(table[c.row]);
            deforming.push_back(&c);
            result.vertexCounts.push_back(int32_t(c.base.size()));
        }
    for (const Capture& c : captures)
        if (!c.deforms()) reordered.push_back(table[c.row]);
    reordered.insert(reordered.end(), singles.begin(), singles.end());
    table = std::move(reordered);

    size_t frameSize = 0;
    for (const Capture* c : deforming)
        frameSize += c->base.size();
    std::vector<DeformFrame> frames(static_cast<size_t>(numFrames));
    for (int32_t k = 0; k < numFrames; ++k) {
        DeformFrame& frame = frames[size_t(k)];
        frame.keySample = k;
        if (deforming.size() == 1 && k >= deforming[0]->leading) {
            // One element: its own list is the frame, and nothing needs it any more.
            frame.positions = std::move(deforming[0]->samples[size_t(k - deforming[0]->leading)]);
            continue;
        }
        frame.positions.reserve(frameSize);
        for (const Capture* c : deforming) {
            const std::vector<Point3>& p = c->at(k);
            frame.positions.insert(frame.positions.end(), p.begin(), p.end());
        }
    }
    ReduceDeformFrames(frames);
    result.section = SerializeDeformSection(frames, result.vertexCounts);
    return result;
}

void ReduceDeformFrames(std::vector<DeformFrame>& frames) {
    if (frames.size() < 3) return;
    // Neighbours are always those of the full list, dropped or not, so the test of one
    // frame never depends on the outcome for the one before it. Only inner frames are tested.
    for (size_t i = 0; i + 2 < frames.size(); ++i)
        if (Straight(frames[i], frames[i + 1], frames[i + 2])) frames[i + 1].keep = false;
}

std::vector<uint8_t> SerializeDeformSection(const std::vector<DeformFrame>& frames,
                                            const std::vector<int32_t>& vertexCounts) {
    std::vector<uint8_t> out;
    if (frames.empty()) return out;
    int32_t keys = 0;
    for (const DeformFrame& f : frames)
        keys += f.keep ? 1 : 0;
    const size_t perFrame = frames.front().positions.size();
    out.reserve(16 + 4 * (vertexCounts.size() + size_t(keys)) + size_t(keys) * perFrame * 12);
    // Frame k is the writer's sample k, so the last sample index is the record count.
    PutI32(out, int32_t(frames.size()) - 1);
    PutI32(out, keys);
    PutI32(out, int32_t(perFrame));
    PutI32(out, int32_t(vertexCounts.size()));
    for (const int32_t n : vertexCounts)
        PutI32(out, n);
    for (const DeformFrame& f : frames)
        if (f.keep) PutI32(out, f.keySample);
    for (const DeformFrame& f : frames) {
        if (!f.keep || perFrame == 0) continue;
        // Every frame of a section holds the same positions; a shorter one is padded with
        // zeros, a longer one cut, so the key a reader computes from V stays where it is.
        const size_t n = std::min(f.positions.size(), perFrame);
        const auto* bytes = reinterpret_cast<const uint8_t*>(f.positions.data());
        if (n > 0) out.insert(out.end(), bytes, bytes + n * 12);
        out.resize(out.size() + (perFrame - n) * 12);
    }
    return out;
}

bool AppendDeformSection(const std::vector<uint8_t>& section, const std::filesystem::path& cachePath) {
    File file;
    file.f = std::fopen(cachePath.c_str(), "r+b");
    if (!file.f || std::fseek(file.f, 0, SEEK_END) != 0) return false;
    const long length = std::ftell(file.f);
    if (length < kHeaderSize || length > std::numeric_limits<int32_t>::max()) return false;
    uint8_t offset[4];
    StoreI32(offset, int32_t(length));
    const uint8_t version = 3;
    return std::fseek(file.f, kOffVersion, SEEK_SET) == 0 && std::fwrite(&version, 1, 1, file.f) == 1 &&
           std::fseek(file.f, kOffDeformCopy, SEEK_SET) == 0 && std::fwrite(offset, 4, 1, file.f) == 1 &&
           std::fseek(file.f, kOffDeform, SEEK_SET) == 0 && std::fwrite(offset, 4, 1, file.f) == 1 &&
           std::fseek(file.f, length, SEEK_SET) == 0 &&
           (section.empty() || std::fwrite(section.data(), section.size(), 1, file.f) == 1) &&
           std::fflush(file.f) == 0;
}

} // namespace TesselTools
