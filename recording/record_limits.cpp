/*
 * Adds up, from one mesh capture per table row, how large a recording's file would be and how much
 * memory the run would hold, and turns a total above a limit into a refusal with its text.
 * RecordRun hands the element table to EstimateRecording and the totals to CheckRecordLimits
 * before any deformation analysis. CombinedMaterialIDs and CheckMaterialIDs come after that
 * analysis, because they depend on the rows and the order it leaves. No state is kept between the
 * calls.
 */
#include "recording/record_limits.h"

#include "cachefile/format.h"
#include "cachefile/material_combination.h"
#include "host/platform.h"
#include "host/scene/node.h"
#include "host/text.h"
#include "ui/size_text.h"

#include <memory>

namespace TesselTools {

using namespace format;

namespace {

constexpr int kWriterVersion = 2; // the writer's files; the deformation section makes them 3
// Channel c is counted in slot c + NUM_HIDDENMAPS, which keeps the hidden channels below 0 inside
// the array.
constexpr int kChannelSlots = NUM_HIDDENMAPS + MAX_MESHMAPS;

// Map channel totals: the writer gives every element each channel any element has, with one
// map vertex per vertex where the element had none.
struct ChannelTotals {
    // Kept apart from mapVerts because a supported channel may have no map vertices and still
    // costs its pair in every entry.
    bool used = false;
    uint64_t mapVerts = 0;  // over the elements that have the channel
    uint64_t ownVerts = 0;  // the vertices of those elements
};

// Testing the two ends is enough: a validity interval is unbroken, so one that holds both start
// and end holds every tick between them.
bool MayDeform(INode* node, const RecordElement& row) {
    if (row.startTick == row.endTick) return false; // one sample: the analysis skips it
    const Interval valid = node->EvalWorldState(row.startTick).validity;
    return !(valid.InInterval(row.startTick) && valid.InInterval(row.endTick));
}

std::wstring Count(uint64_t n, const wchar_t* what) { return std::to_wstring(n) + L" " + what; }

std::wstring Contents(const RecordEstimate& e) {
    return Count(e.elements, L"elements") + L" of " + Count(e.vertices, L"vertices") + L" and " +
           Count(e.faces, L"faces") + L" in all, " + Count(uint64_t(e.samples), L"samples");
}

// The contents, and with deformation how the size divides.
std::wstring SizeParts(const RecordEstimate& e) {
    std::wstring text = L" (" + Contents(e);
    if (e.deformBytes != 0)
        text += L"; " + SizeText(e.fileBytes) + L" without deformation, the deformation of " +
                Count(e.deformingVertices, L"vertices") + L" over " + Count(uint64_t(e.samples), L"samples") +
                L" up to " + SizeText(e.deformBytes);
    return text + L")";
}

LimitRefusal Refusal(RecordLimit limit, bool forcible, std::wstring text) { return {limit, forcible, std::move(text)}; }

} // namespace

// Rows are summed first and channels afterwards, since the set of channels in use is known only
// after the last row.
RecordEstimate EstimateRecording(const std::vector<RecordElement>& table, const RecordTimeline& timeline,
                                 bool withDeform) {
    RecordEstimate e;
    e.samples = timeline.numSamples();
    uint64_t tableBytes = 0, meshBytes = 0;
    ChannelTotals channels[kChannelSlots];
    for (const RecordElement& row : table) {
        const std::unique_ptr<Mesh> mesh = CaptureNodeMesh(row.node, row.startTick);
        if (!mesh) continue; // the writer leaves such a row out
        const uint64_t verts = uint64_t(mesh->getNumVerts()), faces = uint64_t(mesh->getNumFaces());
        ++e.elements;
        e.vertices += verts;
        e.faces += faces;
        // Counted with 0 channels here; the channel pairs are added once the used channels are
        // known.
        tableBytes += ElementEntry::Bytes(ToCStr(row.node->GetName()).size(), 0, kWriterVersion);
        meshBytes += BaseMeshBytes(verts, faces, kWriterVersion);
        for (int c = MAP_ALPHA; c < mesh->getNumMaps() && c < MAX_MESHMAPS; ++c) {
            if (!mesh->mapSupport(c)) continue;
            ChannelTotals& t = channels[c + NUM_HIDDENMAPS];
            t.used = true;
            t.mapVerts += uint64_t(mesh->getNumMapVerts(c));
            t.ownVerts += verts;
        }
        if (withDeform && MayDeform(row.node, row)) {
            ++e.deformingElements;
            e.deformingVertices += verts;
        }
    }
    uint64_t channelBytes = 0;
    for (const ChannelTotals& t : channels) {
        if (!t.used) continue;
        tableBytes += 8 * e.elements; // the channel's pair in every entry
        // Elements without the channel count one map vertex per vertex. With three elements of 100
        // vertices and a channel only the first has, with 120 map vertices, this is 120 + (300 -
        // 100) = 320, over the faces of all three.
        channelBytes += ChannelBytes(t.mapVerts + (e.vertices - t.ownVerts), e.faces);
    }
    // A range that ends before it starts can give a negative sample count, which would become a
    // huge number when cast to unsigned.
    const uint64_t samples = uint64_t(e.samples > 0 ? e.samples : 0);
    const uint64_t transforms = e.elements * uint64_t(TransformRecord::kBytes) * samples;
    e.fileBytes = e.elements == 0 ? 0 : uint64_t(kHeaderArea) + tableBytes + meshBytes + channelBytes + transforms;

    // The analysis keeps every sample of a deforming element, and the section is made from
    // them: positions, the element vertex counts and one key sample per key.
    const uint64_t frames = withDeform && e.samples >= 2 ? uint64_t(e.samples) : 0;
    const uint64_t positions = frames * e.deformingVertices * kPointBytes;
    // Besides the header and positions, 4 bytes go to each deforming element's vertex count and 4
    // to each key's sample: 2 elements over 11 samples take 4 * (2 + 11) = 52 bytes.
    if (frames > 0)
        e.deformBytes = DeformSectionHeader::kBytes + 4 * (e.deformingElements + frames) + positions;
    // Positions count twice, once as the analysis's samples and once within deformBytes, because
    // both exist while the section is built. The transforms are left out.
    e.memoryBytes = tableBytes + meshBytes + channelBytes + positions + e.deformBytes;
    return e;
}

int64_t CombinedMaterialIDs(const std::vector<RecordElement>& table) {
    MaterialCombination materials;
    for (const RecordElement& row : table)
        if (row.node) materials.add(row.node->GetMtl());
    return materials.ids();
}

// The format's size is tested ahead of force because force cannot lift it. Only fileBytes counts
// there: deformBytes is an upper bound that fewer keys may bring down. With the default limits a
// file of 1.5 * 2^30 bytes is refused unless forced, one of 2^31 bytes in either case.
LimitRefusal CheckRecordLimits(const RecordEstimate& e, const RecordLimits& limits) {
    if (e.fileBytes > kFormatSizeLimit)
        return Refusal(RecordLimit::FormatSize, false,
                       L"The cache would take " + SizeText(e.fileBytes) + L" (" + Contents(e) +
                           L"), more than a cache file can hold (less than " + SizeText(kFormatSizeLimit + 1) +
                           L")");
    if (limits.force) return {};
    if (e.totalBytes() > limits.cacheBytes) {
        std::wstring text = L"The cache would take " + std::wstring(e.deformBytes != 0 ? L"up to " : L"") +
                            SizeText(e.totalBytes()) + SizeParts(e) + L", more than the limit of " +
                            SizeText(limits.cacheBytes);
        if (e.totalBytes() > kFormatSizeLimit)
            text += L" and more than a cache file can hold unless fewer deformation keys remain";
        return Refusal(RecordLimit::CacheSize, true, std::move(text));
    }
    // A limit of 0 asks for the machine's memory; if that is 0 too, the size is unknown and the
    // test is skipped.
    const uint64_t memory = limits.memoryBytes != 0 ? limits.memoryBytes : PhysicalMemoryBytes();
    if (memory != 0 && e.memoryBytes > memory)
        return Refusal(RecordLimit::Memory, true,
                       L"Recording would hold about " + SizeText(e.memoryBytes) + L" in memory" + SizeParts(e) +
                           L", more than the " + SizeText(memory) + L" of memory the machine has");
    return {};
}

// Exactly kMaxMaterialIDs still passes.
LimitRefusal CheckMaterialIDs(int64_t materialIDs) {
    if (materialIDs <= kMaxMaterialIDs) return {};
    return Refusal(RecordLimit::MaterialIDs, false,
                   L"The elements' materials would take " + std::to_wstring(materialIDs) +
                       L" material IDs, more than the " + std::to_wstring(kMaxMaterialIDs) +
                       L" a cache can hold");
}

} // namespace TesselTools
