// Element transforms, the hidden, removed and material state of every element (decided by
// element_visibility.h, kept in the output's MeshAssembly), and the incremental assembly of
// the combined output mesh.
//
// The reader's combined full mesh stays as read: each element's own mesh is cut from it on
// first use, so deformed positions are fed into the vertex transform instead of being
// written over it.

#include "cachefile/reader.h"

#include "cachefile/element_visibility.h"
#include "cachefile/sample_selection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace TesselTools {

namespace {

const DecomposedTransform kIdentityParts = Decompose(Matrix3());

// The chunk size of a frame's loops over its elements on several threads: whole 64-bit words
// of the bit sets, whole blend blocks, about ten chunks a thread. The decisions and the moves
// use the same, so that each thread finds the elements of its share, decided, in its own
// cache when it moves them.
size_t FrameGrain(size_t count, int threads) {
    constexpr size_t kWord = 64;
    static_assert(kWord % kBlendLanes == 0);
    return std::max(size_t(1), count / (size_t(threads) * 10 * kWord)) * kWord;
}

// How many blocks ahead of the one blended its samples' parts are asked for.
constexpr size_t kPrefetchBlocks = 4;

// A transform as the vertex loops take it: its four rows of three, one after the other.
using Rows = float[12];
static_assert(sizeof(Point3) == 3 * sizeof(float));

void ScaleRows(float* rows, float scale) {
    if (scale != 1.0f)
        for (size_t k = 0; k < 12; ++k) rows[k] *= scale;
}

void ToRows(const Matrix3& m, float scale, Rows& out) {
    std::memcpy(out, m.GetAddr(), sizeof out);
    ScaleRows(out, scale);
}

// One lane's transform in a BlockEntries (or a Rows, with stride 1): entry k at m[k * stride].
struct LaneEntries {
    const float* m;
    size_t stride;
    float operator[](size_t k) const { return m[k * stride]; }
};

LaneEntries LaneOf(const BlockEntries& b, size_t lane) { return {b.at(lane), b.entryStride}; }

Matrix3 FromEntries(LaneEntries r) {
    return Matrix3(Point3{r[0], r[1], r[2]}, Point3{r[3], r[4], r[5]}, Point3{r[6], r[7], r[8]},
                   Point3{r[9], r[10], r[11]});
}

// Writes a transform's rows, times scale, into lane of out.
void PutRows(const Matrix3& m, float scale, BlockEntries& out, size_t lane) {
    Rows r;
    ToRows(m, scale, r);
    float* e = out.at(lane);
    for (size_t k = 0; k < 12; ++k) e[k * out.entryStride] = r[k];
}

// The same arithmetic as Point3 * Matrix3, inlined over a run of vertices. The entries are
// taken into locals first: the output could alias them as far as the compiler knows.
void TransformPoints(const Point3* in, Point3* out, int count, LaneEntries m) {
    const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5];
    const float m6 = m[6], m7 = m[7], m8 = m[8], m9 = m[9], m10 = m[10], m11 = m[11];
    for (int k = 0; k < count; ++k) {
        const Point3 p = in[k];
        out[k] = Point3{m0 * p.x + m3 * p.y + m6 * p.z + m9, m1 * p.x + m4 * p.y + m7 * p.z + m10,
                        m2 * p.x + m5 * p.y + m8 * p.z + m11};
    }
}

// Deformed positions come as three floats per vertex.
void TransformFloats(const float* in, Point3* out, int count, LaneEntries m) {
    const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5];
    const float m6 = m[6], m7 = m[7], m8 = m[8], m9 = m[9], m10 = m[10], m11 = m[11];
    for (int k = 0; k < count; ++k, in += 3) {
        const float x = in[0], y = in[1], z = in[2];
        out[k] = Point3{m0 * x + m3 * y + m6 * z + m9, m1 * x + m4 * y + m7 * z + m10,
                        m2 * x + m5 * y + m8 * z + m11};
    }
}

// Copies what the output takes from a source mesh, keeping dst's allocations and its
// invalidation history (a plain assignment would take the source's counters).
void CopyMesh(Mesh& dst, const Mesh& src) {
    dst.verts = src.verts;
    dst.faces = src.faces;
    dst.faceSel = src.faceSel;
    dst.setNumMaps(src.getNumMaps(), true);
    for (int ch = -NUM_HIDDENMAPS; ch < src.getNumMaps(); ++ch) dst.Map(ch) = src.Map(ch);
    if (const MeshNormalSpec* normals = src.GetSpecifiedNormals()) {
        dst.SpecifyNormals();
        *dst.GetSpecifiedNormals() = *normals;
    } else {
        dst.ClearSpecifiedNormals();
    }
}

void EmptyMesh(Mesh& m) {
    m.FreeAll();
    m.InvalidateTopologyCache();
}

using Span = ElementSpan;

// The element's vertices moved by m into dst: deformed positions where the deformation
// covers them, the source's elsewhere.
void MoveVertices(const std::vector<float>& deformed, const Mesh& source, Point3* dst, const Span& at,
                  LaneEntries m) {
    const size_t deformedVerts = deformed.size() / 3;
    const size_t sv = size_t(at.sv);
    if (sv + size_t(at.nv) <= deformedVerts) {
        TransformFloats(deformed.data() + 3 * sv, dst, at.nv, m);
    } else if (sv >= deformedVerts) {
        TransformPoints(source.verts.data() + sv, dst, at.nv, m);
    } else {
        const int split = int(deformedVerts - sv);
        TransformFloats(deformed.data() + 3 * sv, dst, split, m);
        TransformPoints(source.verts.data() + sv + split, dst + split, at.nv - split, m);
    }
}

// What WriteFaces rewrites of an element's faces.
struct FaceWrite {
    const MeshNormalSpec* sourceNormals = nullptr; // set when both meshes carry explicit normals
    MeshNormalSpec* outNormals = nullptr;
    bool setHide = false, setMat = false;
    bool hidden = false;
    int32_t material = -1; // in place of the recorded ID, -1 none
};

void WriteFaces(Mesh& out, const Mesh& source, const Span& at, const Matrix3& m, const FaceWrite& w) {
    for (int j = 0; j < at.nf; ++j) {
        Face& f = out.faces[size_t(at.of + j)];
        if (w.setHide) f.SetHide(w.hidden);
        if (w.setMat) f.setMatID(w.material >= 0 ? MtlID(w.material) : source.faces[size_t(at.sf + j)].getMatID());
        if (w.sourceNormals) {
            for (int c = 0; c < 3; ++c)
                w.outNormals->SetNormal(at.of + j, c, VectorTransform(m, w.sourceNormals->GetNormal(at.sf + j, c)));
        }
    }
}

} // namespace

Matrix3 tsCacheReader::interpolateTransform(const Matrix3& a, const Matrix3& b, float t) {
    const DecomposedTransform da = Decompose(a), db = Decompose(b);
    GatheredLanes lanes;
    lanes.set(0, da, db, t);
    Matrix3 out[kBlendLanes];
    bool general[kBlendLanes];
    BlendBlock(lanes.lanes(), out, general);
    return general[0] ? BlendGeneral(da.parts, db.parts, t) : out[0];
}

void tsCacheReader::prepareDecompositions(int s) {
    if (!isSampleLoaded(s)) return;
    std::vector<SampleDecompositions>& all = info_->decomposed;
    if (all.size() != size_t(header_->numSamples)) all.resize(size_t(header_->numSamples));
    SampleDecompositions& sample = all[size_t(s)];
    if (!sample.empty()) return;
    if (!spareDecompositions_.empty()) {
        sample = std::move(spareDecompositions_.back());
        spareDecompositions_.pop_back();
    }
    sample.reset(sampleBlocks_[size_t(s)].get(), format::TransformRecord::kBytes, size_t(header_->numNodes));
    info_->decomposedSamples.push_back(s);
}

void tsCacheReader::useDecompositions(int s) {
    if (!isSampleLoaded(s)) return;
    if (decompositionUse_.size() != size_t(header_->numSamples)) decompositionUse_.assign(size_t(header_->numSamples), 0);
    decompositionUse_[size_t(s)] = frameStamp_;
    const std::vector<SampleDecompositions>& all = info_->decomposed;
    if (s < int(all.size()) && !all[size_t(s)].empty()) return;
    // Under Stream and Per-Sample the decompositions of the few samples the last frames used
    // are kept, the others give their memory to the next: a sweep then takes each new sample
    // apart into memory it already has. Pre-Load keeps every one.
    if (!keepAllDecompositions_) {
        std::vector<int32_t>& made = info_->decomposedSamples;
        while (made.size() >= kKeptDecompositions) {
            auto oldest = std::min_element(made.begin(), made.end(), [&](int32_t a, int32_t b) {
                return decompositionUse_[size_t(a)] < decompositionUse_[size_t(b)];
            });
            if (decompositionUse_[size_t(*oldest)] == frameStamp_) break; // all in use by this frame
            SampleDecompositions& gone = info_->decomposed[size_t(*oldest)];
            if (spareDecompositions_.size() < kSpareSamples) spareDecompositions_.push_back(std::move(gone));
            gone = SampleDecompositions();
            made.erase(oldest);
        }
    }
    prepareDecompositions(s);
}

DecomposedTransform tsCacheReader::decomposition(int n, int s) {
    if (!isSampleLoaded(s)) return kIdentityParts;
    prepareDecompositions(s);
    SampleDecompositions& sample = info_->decomposed[size_t(s)];
    sample.ensure(size_t(n), 1);
    return sample.at(size_t(n));
}

void tsCacheReader::dropDecompositions(bool all) {
    if (!info_) return;
    std::erase_if(info_->decomposedSamples, [&](int32_t s) {
        if (!all && info_->loadedSamples[size_t(s)]) return false;
        SampleDecompositions& gone = info_->decomposed[size_t(s)];
        if (spareDecompositions_.size() < kSpareSamples) spareDecompositions_.push_back(std::move(gone));
        gone = SampleDecompositions();
        return true;
    });
}

Matrix3 tsCacheReader::elementTransform(int n, const ElementPlayState& e) {
    if (!e.interpolate) return sampleTransform(n, e.sampleIndex);
    Matrix3 out[kBlendLanes];
    GatheredLanes lanes;
    const DecomposedTransform a = decomposition(n, e.sampleIndex), b = decomposition(n, e.nextSample);
    lanes.set(0, a, b, e.sampleFraction);
    bool general[kBlendLanes];
    BlendBlock(lanes.lanes(), out, general);
    return general[0] ? BlendGeneral(a.parts, b.parts, e.sampleFraction) : out[0];
}

bool tsCacheReader::blendsAsOne(size_t first, size_t lanes, const CachePlayState& state) const {
    const ElementPlayState* e = uniformFrame_ ? uniformLanes_ : state.elements.data() + first;
    const int32_t s0 = e[0].sampleIndex, s1 = e[0].nextSample;
    // Parts are read in place by whole blocks.
    if (first % kBlendLanes != 0 || !e[0].interpolate || !isSampleLoaded(s0) || !isSampleLoaded(s1)) return false;
    // A shared selection was copied to every element before the elements are moved.
    if (sharedSelection_) return true;
    const float t0 = e[0].sampleFraction;
    bool uniform = true;
    for (size_t i = 1; i < lanes; ++i)
        uniform = uniform && e[i].interpolate && e[i].sampleIndex == s0 && e[i].nextSample == s1 &&
                  e[i].sampleFraction == t0;
    return uniform;
}

BlendLanes tsCacheReader::blendInPlace(size_t first, size_t lanes, const ElementPlayState& lead, float* t) {
    prepareDecompositions(lead.sampleIndex); // set up already while a frame is built
    prepareDecompositions(lead.nextSample);
    SampleDecompositions& a = info_->decomposed[size_t(lead.sampleIndex)];
    SampleDecompositions& b = info_->decomposed[size_t(lead.nextSample)];
    a.ensure(first, lanes);
    b.ensure(first, lanes);
    a.prefetch(first + kPrefetchBlocks * kBlendLanes);
    b.prefetch(first + kPrefetchBlocks * kBlendLanes);
    for (size_t i = 0; i < kBlendLanes; ++i) t[i] = lead.sampleFraction;
    BlendLanes in{};
    for (size_t k = 0; k < kPartCount; ++k) {
        in.a[k] = a.blockPart(first, BlendPart(k));
        in.b[k] = b.blockPart(first, BlendPart(k));
    }
    in.flagsA = a.flags() + first;
    in.flagsB = b.flags() + first;
    in.t = t;
    return in;
}

void tsCacheReader::blockTransforms(size_t first, size_t lanes, const CachePlayState& state, Matrix3* out) {
    const ElementPlayState* e = uniformFrame_ ? uniformLanes_ : state.elements.data() + first;
    // Most blocks blend all their elements between the same two loaded samples at the same
    // fraction: their parts are read in place.
    bool any = false;
    for (size_t i = 0; i < lanes; ++i) any = any || e[i].interpolate;
    bool general[kBlendLanes] = {};
    if (blendsAsOne(first, lanes, state)) {
        float t[kBlendLanes];
        BlendBlock(blendInPlace(first, lanes, e[0], t), out, general);
    } else if (any) {
        GatheredLanes gathered;
        for (size_t i = 0; i < lanes; ++i)
            if (e[i].interpolate)
                gathered.set(i, decomposition(int(first + i), e[i].sampleIndex),
                             decomposition(int(first + i), e[i].nextSample), e[i].sampleFraction);
        BlendBlock(gathered.lanes(), out, general);
    }
    for (size_t i = 0; i < lanes; ++i) {
        const int n = int(first + i);
        if (!e[i].interpolate) {
            out[i] = sampleTransform(n, e[i].sampleIndex);
        } else if (general[i]) {
            out[i] = BlendGeneral(decomposition(n, e[i].sampleIndex).parts, decomposition(n, e[i].nextSample).parts,
                                  e[i].sampleFraction);
        }
    }
}

void tsCacheReader::blockRows(size_t first, size_t lanes, const CachePlayState& state, float scale,
                              BlockEntries& out) {
    const ElementPlayState& lead = uniformFrame_ ? uniformLanes_[0] : state.elements[first];
    out.entryStride = 1;
    out.laneStride = 12;
    if (sharedSelection_ && !lead.interpolate && isSampleLoaded(lead.sampleIndex)) {
        // One sample for every element: its records are the rows.
        const uint8_t* record = sampleBlocks_[size_t(lead.sampleIndex)].get() + first * format::TransformRecord::kBytes;
        for (size_t lane = 0; lane < lanes; ++lane, record += format::TransformRecord::kBytes) {
            float* rows = out.at(lane);
            std::memcpy(rows, record, 12 * sizeof(float));
            ScaleRows(rows, scale);
        }
        return;
    }
    if (blendsAsOne(first, lanes, state)) {
        // Straight into the entries, scaled in the same loop; only the lanes that need the
        // full blend go through a matrix.
        float t[kBlendLanes];
        bool general[kBlendLanes];
        BlendBlockEntries(blendInPlace(first, lanes, lead, t), scale, out, general);
        for (size_t i = 0; i < lanes; ++i)
            if (general[i]) {
                const int n = int(first + i);
                PutRows(BlendGeneral(decomposition(n, lead.sampleIndex).parts, decomposition(n, lead.nextSample).parts,
                                     lead.sampleFraction),
                        scale, out, i);
            }
        return;
    }
    Matrix3 transforms[kBlendLanes];
    blockTransforms(first, lanes, state, transforms);
    for (size_t lane = 0; lane < lanes; ++lane) PutRows(transforms[lane], scale, out, lane);
}

bool tsCacheReader::updateElementStates(CachePlayState& state, MeshAssembly& assembly) {
    error_ = kErrNone;
    if (!keepFileOpen_) unloadSamples();
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    // A shared selection is copied to every element by the decision loop below, in its chunks.
    if (!selectSamples(state, -1, false)) return false;

    const size_t count = size_t(header_->numNodes);
    if (assembly.hidden.GetSize() != count || assembly.removed.GetSize() != count || assembly.size() != count)
        assembly.reset(count);
    CacheInfo& info = *info_;
    for (BitArray* set : {&info.hideChanged, &info.removeChanged, &info.matChanged}) {
        set->SetSize(count);
        set->ClearAll();
    }
    // Elements all alike on several threads: the calling thread, which has just read every
    // element, copies the selection, and the other threads never touch the elements.
    uniformFrame_ = sameInputs_ && frameThreads_ > 1 && count > 0;
    if (uniformFrame_) {
        const ElementPlayState lead = state.elements[0];
        for (size_t i = 1; i < count; ++i) CopySelection(state.elements[i], lead);
        std::fill(std::begin(uniformLanes_), std::end(uniformLanes_), lead);
    }

    const PlaybackSettings& st = state.settings;
    const bool storedVisibility = header_->hasVisibility != 0;
    // Every sample a blend reads is set up here to be taken apart, block by block by whoever
    // moves that block, before the elements may be moved on several threads (removed ones
    // too: a block blends its removed elements with the rest).
    // Elements that share their selection read their stored visibility from one record block.
    ElementPlayState* elements = state.elements.data();
    const uint8_t* sharedRecords = nullptr;
    ++frameStamp_;
    if (sharedSelection_ && count > 0) {
        if (elements[0].interpolate) {
            useDecompositions(elements[0].sampleIndex);
            useDecompositions(elements[0].nextSample);
        }
        if (storedVisibility && isSampleLoaded(elements[0].sampleIndex))
            sharedRecords = sampleBlocks_[size_t(elements[0].sampleIndex)].get() + format::TransformRecord::kOffVisible;
    }
    // Each element is decided on its own, and writes only its own bits and entries: chunks of
    // whole 64-bit words of the bit sets may run on several threads.
    // The counts of removed faces and vertices, on a cache line of their own: the threads
    // that add to them would otherwise take from each other the line of the values the
    // loop reads. A chunk that removed nothing leaves them alone.
    struct alignas(64) Removed {
        std::atomic<int32_t> faces{0}, vertices{0};
    } removed;
    const bool shared = sharedSelection_ && !uniformFrame_;
    const ElementPlayState* alike = uniformFrame_ ? &uniformLanes_[0] : nullptr;
    auto decide = [&](size_t begin, size_t end) {
        // The copy first, in a loop of its own: the decisions then read elements nothing
        // writes, and keep what they use in registers.
        if (shared) {
            const ElementPlayState lead = elements[0];
            for (size_t i = std::max(begin, size_t(1)); i < end; ++i) CopySelection(elements[i], lead);
        }
        int32_t faces = 0, vertices = 0;
        for (size_t i = begin; i < end; ++i) {
            const ElementPlayState& e = alike ? *alike : elements[i];
            const bool visible = !storedVisibility || (sharedRecords ? sharedRecords[i * format::TransformRecord::kBytes] != 0
                                                                     : sampleVisible(int(i), e.sampleIndex));
            const ElementVisibility v = DecideVisibility(e, st, visible);
            const int32_t material = DecideMaterial(v, e, st);
            if (v.removed()) {
                faces += st.boxMode ? 12 : faceStarts_[i + 1] - faceStarts_[i];
                vertices += st.boxMode ? 8 : vertexStarts_[i + 1] - vertexStarts_[i];
            }
            if (v.removed() != assembly.removed[i]) {
                assembly.removed.Set(i, v.removed());
                info.removeChanged.Set(i);
            }
            if (v.hidden() != assembly.hidden[i]) {
                assembly.hidden.Set(i, v.hidden());
                info.hideChanged.Set(i);
            }
            if (material != assembly.materials[i]) {
                assembly.materials[i] = material;
                info.matChanged.Set(i);
            }
        }
        if (faces != 0) removed.faces.fetch_add(faces, std::memory_order_relaxed);
        if (vertices != 0) removed.vertices.fetch_add(vertices, std::memory_order_relaxed);
    };
    if (WorkerPool* workers = pool(frameThreads_); workers && count > 2048) {
        workers->run(count, FrameGrain(count, workers->threads()), decide);
    } else {
        decide(0, count);
    }
    info.removedFaceCount = removed.faces.load(std::memory_order_relaxed);
    info.removedVertexCount = removed.vertices.load(std::memory_order_relaxed);
    if (!sharedSelection_) {
        int32_t prepared0 = -1, prepared1 = -1; // most elements share their samples
        for (size_t i = 0; i < count; ++i) {
            const ElementPlayState& e = elements[i];
            if (e.interpolate && (e.sampleIndex != prepared0 || e.nextSample != prepared1)) {
                useDecompositions(e.sampleIndex);
                useDecompositions(e.nextSample);
                prepared0 = e.sampleIndex;
                prepared1 = e.nextSample;
            }
        }
    }
    return true;
}

ElementVisibility tsCacheReader::elementVisibility(int n, const CachePlayState& state) const {
    const ElementPlayState& e = state.elements[size_t(n)];
    return DecideVisibility(e, state.settings, !cacheHasVisibility() || sampleVisible(n, e.sampleIndex));
}

bool tsCacheReader::deformForFrame(const CachePlayState& state, MeshBuildOptions& options) {
    deformed_.clear();
    if (state.settings.boxMode) return true;
    const int count = header_->numNodes;
    options.times.resize(size_t(count));
    const ElementPlayState* e = state.elements.data();
    if (sharedSelection_)
        std::fill(options.times.begin(), options.times.end(), float(e[0].sampleIndex) + e[0].sampleFraction);
    else
        for (size_t i = 0; i < size_t(count); ++i) options.times[i] = float(e[i].sampleIndex) + e[i].sampleFraction;
    evaluateDeformation(options.times, options.loadType, deformed_);
    // Keys of another file at the path were not read: the frame would be wrong.
    return !fileChanged();
}

void tsCacheReader::placeElements(const MeshAssembly& assembly, bool box) {
    const int count = header_->numNodes;
    placements_.resize(size_t(count));
    Span at;
    for (int i = 0; i < count; ++i, at.Advance()) {
        const size_t bit = size_t(i);
        at.nv = box ? 8 : vertexStarts_[bit + 1] - vertexStarts_[bit];
        at.nf = box ? 12 : faceStarts_[bit + 1] - faceStarts_[bit];
        at.kept = !assembly.removed[bit];
        placements_[bit] = {at, !at.kept};
    }
}

void tsCacheReader::copyKept(Mesh& out, const Mesh& source) {
    const CacheInfo& info = *info_;
    const size_t keptFaces = size_t(source.getNumFaces() - info.removedFaceCount);
    out.verts.clear();
    out.verts.reserve(size_t(source.getNumVerts() - info.removedVertexCount));
    out.faces.clear();
    out.faces.reserve(keptFaces);
    out.faceSel.SetSize(keptFaces);
    out.faceSel.ClearAll();
    out.setNumMaps(source.getNumMaps(), true);
    for (int ch = -NUM_HIDDENMAPS; ch < source.getNumMaps(); ++ch) {
        const MeshMap& from = source.Map(ch);
        MeshMap& to = out.Map(ch);
        to.on = from.on;
        to.tv = from.tv; // map vertices stay as they are; only map faces go with their faces
        if (from.on) to.tf.clear();
        else to.tf = from.tf;
    }
    const MeshNormalSpec* normals = source.GetSpecifiedNormals();
    if (normals) deleteFaces_.SetSize(size_t(source.getNumFaces())), deleteFaces_.ClearAll();
    for (const Placement& place : placements_) {
        const Span& at = place.span;
        if (place.removed) {
            if (normals)
                for (int j = 0; j < at.nf; ++j) deleteFaces_.Set(size_t(at.sf + j));
            continue;
        }
        out.verts.insert(out.verts.end(), source.verts.begin() + at.sv, source.verts.begin() + at.sv + at.nv);
        // Its faces use its own vertices only (checked on open): they move down by the
        // removed vertices before it.
        const DWORD down = DWORD(at.sv - at.ov);
        for (int j = 0; j < at.nf; ++j) {
            Face f = source.faces[size_t(at.sf + j)];
            for (DWORD& v : f.v) v -= down;
            out.faces.push_back(f);
            if (source.faceSel[size_t(at.sf + j)]) out.faceSel.Set(size_t(at.of + j));
        }
        for (int ch = -NUM_HIDDENMAPS; ch < source.getNumMaps(); ++ch)
            if (const MeshMap& from = source.Map(ch); from.on)
                out.Map(ch).tf.insert(out.Map(ch).tf.end(), from.tf.begin() + at.sf, from.tf.begin() + at.sf + at.nf);
    }
    if (normals) {
        out.SpecifyNormals();
        MeshNormalSpec& to = *out.GetSpecifiedNormals();
        to = *normals;
        to.DeleteFaces(deleteFaces_);
    } else {
        out.ClearSpecifiedNormals();
    }
}

bool tsCacheReader::prepareOutput(Mesh& out, const Mesh& source, bool forceRebuild, bool clearHidden) {
    const CacheInfo& info = *info_;
    const int sourceFaces = source.getNumFaces(), sourceVerts = source.getNumVerts();
    const bool rebuild = forceRebuild || info.removeChanged.AnyBitSet() ||
                         out.getNumVerts() != sourceVerts - info.removedVertexCount ||
                         out.getNumFaces() != sourceFaces - info.removedFaceCount;
    if (rebuild) {
        // Only the removed elements' own vertices go: a shown element keeps every vertex,
        // used by a face or not, so the offsets stay valid next time.
        if (info.removedVertexCount > 0 || info.removedFaceCount > 0) copyKept(out, source);
        else CopyMesh(out, source);
    } else if (clearHidden) {
        for (Face& f : out.faces) f.SetHide(false);
    }
    return rebuild;
}

WorkerPool* tsCacheReader::pool(int threads) {
    if (threads <= 1) return nullptr;
    if (!pool_ || pool_->threads() != threads) pool_ = std::make_unique<WorkerPool>(threads);
    return pool_.get();
}

void tsCacheReader::assembleElements(Mesh& out, std::vector<Matrix3>& outTransforms, const CachePlayState& state,
                                     const MeshAssembly& assembly, const Mesh& source, bool rebuild, float scale,
                                     int threads) {
    const CacheInfo& info = *info_;
    const PlaybackSettings& st = state.settings;
    const bool box = st.boxMode;
    const int count = header_->numNodes;

    // Without removed elements every element sits where it sits in the source; with them,
    // where placeElements put it.
    const bool anyRemoved = info.removedVertexCount > 0 || info.removedFaceCount > 0;

    // Every element moved, block by block on as many threads as asked: a block writes only
    // its own elements' vertices and faces and reads decompositions made before, and an
    // element blends the same in any block, so the result does not depend on who moved it.
    const MeshNormalSpec* sourceNormals = box ? nullptr : source.GetSpecifiedNormals();
    MeshNormalSpec* outNormals = sourceNormals ? out.GetSpecifiedNormals() : nullptr;
    const FaceWrite normals{sourceNormals && outNormals ? sourceNormals : nullptr, outNormals};
    // A motion-only frame leaves every face as it is.
    const bool facesChange = rebuild || normals.sourceNormals || info.hideChanged.AnyBitSet() ||
                             info.matChanged.AnyBitSet();
    auto moveBlock = [&](size_t first, size_t lanes) {
        BlockEntries block;
        blockRows(first, lanes, state, scale, block);
        for (size_t lane = 0; lane < lanes; ++lane) {
            const size_t bit = first + lane;
            Span span;
            if (anyRemoved) {
                const Placement& place = placements_[bit];
                if (place.removed) continue;
                span = place.span;
            } else if (box) {
                span.sv = span.ov = 8 * int(bit);
                span.sf = span.of = 12 * int(bit);
                span.nv = 8;
                span.nf = 12;
            } else {
                span.sv = span.ov = vertexStarts_[bit];
                span.sf = span.of = faceStarts_[bit];
                span.nv = vertexStarts_[bit + 1] - span.sv;
                span.nf = faceStarts_[bit + 1] - span.sf;
            }
            MoveVertices(deformed_, source, out.verts.data() + span.ov, span, LaneOf(block, lane));
            if (!facesChange) continue;
            FaceWrite write = normals;
            write.setHide = rebuild || info.hideChanged[bit];
            write.setMat = rebuild || info.matChanged[bit];
            write.hidden = assembly.hidden[bit];
            write.material = assembly.materials[bit];
            if (write.setHide || write.setMat || write.sourceNormals)
                WriteFaces(out, source, span, FromEntries(LaneOf(block, lane)), write);
        }
    };
    auto move = [&](size_t begin, size_t end) {
        for (size_t first = begin; first < end; first += kBlendLanes)
            moveBlock(first, std::min(kBlendLanes, end - first));
    };
    if (WorkerPool* workers = pool(threads); workers && count > 64) {
        const size_t grain = FrameGrain(size_t(count), workers->threads());
        // Each thread reads the records of its own share of the sample the next frame will
        // want before it moves its elements: that read is not on the next frame's path, and
        // the records are in the cache of the thread that takes them apart.
        const int ahead = sampleToReadAhead(state);
        uint8_t* aheadBlock = ahead >= 0 ? beginReadAhead() : nullptr;
        const int64_t aheadOffset =
            int64_t(header_->transformDataOffset) + int64_t(header_->sampleBlockSize) * int64_t(ahead);
        const size_t ranges = aheadBlock ? size_t(workers->threads()) : 0;
        std::atomic<bool> aheadFailed{false};
        auto read = [&](size_t r) {
            const auto [first, last] = workers->share(size_t(count), grain, int(r));
            constexpr size_t kRecord = format::TransformRecord::kBytes;
            const size_t from = first * kRecord, bytes = (last - first) * kRecord;
            if (bytes > 0 && ReadAt(file_, aheadOffset + int64_t(from), aheadBlock + from, bytes) != int64_t(bytes))
                aheadFailed.store(true, std::memory_order_relaxed);
        };
        workers->run(size_t(count), grain, move, ranges, read);
        if (aheadBlock) endReadAhead(ahead, !aheadFailed.load(std::memory_order_relaxed));
    } else {
        move(0, size_t(count));
    }

    // The hidden elements' transforms, for their markers, in element order.
    if (st.isViewport && assembly.hidden.AnyBitSet())
        for (int i = 0; i < count; ++i)
            if (assembly.hidden[size_t(i)] && !(anyRemoved && placements_[size_t(i)].removed)) {
                Matrix3 m = elementTransform(i, state.elements[size_t(i)]);
                if (scale != 1.0f) m = m * scale;
                outTransforms.push_back(m);
            }
}

bool tsCacheReader::buildMesh(Mesh& out, MeshAssembly& assembly, std::vector<Matrix3>& outTransforms,
                              CachePlayState& state, MeshBuildOptions& options, bool forceRebuild) {
    options.times.clear();
    frameThreads_ = std::max(1, options.threads);
    keepAllDecompositions_ = options.loadType == 2;
    struct Restore {
        tsCacheReader& reader;
        ~Restore() {
            reader.frameThreads_ = 1;
            reader.keepAllDecompositions_ = false;
            reader.uniformFrame_ = false;
        }
    } restore{*this};
    try {
        if (!updateElementStates(state, assembly)) {
            EmptyMesh(out);
            return false;
        }
        const CacheInfo& info = *info_;
        const bool anyHide = info.hideChanged.AnyBitSet(), anyMat = info.matChanged.AnyBitSet();
        const PlaybackSettings& st = state.settings;
        const bool hideModeChanged = st.hideFaces != assembly.hideFaces;
        assembly.hideFaces = st.hideFaces;
        if (!deformForFrame(state, options)) {
            EmptyMesh(out);
            return false;
        }

        const Mesh& source = st.boxMode ? boxMesh_ : fullMesh_;
        if (info.removedFaceCount == source.getNumFaces()) {
            if (out.getNumVerts() || out.getNumFaces()) EmptyMesh(out);
            return true;
        }
        if (info.removedVertexCount > 0 || info.removedFaceCount > 0) placeElements(assembly, st.boxMode);
        const bool rebuild = prepareOutput(out, source, forceRebuild, !st.hideFaces && hideModeChanged);
        assembleElements(out, outTransforms, state, assembly, source, rebuild, options.unitScale, options.threads);
        if (rebuild) {
            // The old topology's edges and normals go; the new ones are built when something
            // asks for them (drawing, picking), so a mesh nobody draws that way never pays.
            out.InvalidateTopologyCache();
        } else if (anyHide || anyMat) {
            out.InvalidateTopologyCache();
        } else if (st.notPlaying) {
            out.InvalidateGeomCache();
        }
        return true;
    } catch (...) {
        error_ = kErrException;
        EmptyMesh(out);
        return false;
    }
}

bool tsCacheReader::elementBoxMesh(Mesh& out, int element, CachePlayState& state) {
    error_ = kErrNone;
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    if (element < 0 || element >= header_->numNodes) return false;
    try {
        if (!selectSamples(state, element)) return false;
        const Mesh& box = elementBox(element);
        if (out.getNumVerts() != 8 || out.getNumFaces() != 12) CopyMesh(out, box);
        Rows m;
        ToRows(elementTransform(element, state.elements[size_t(element)]), 1.0f, m);
        TransformPoints(box.verts.data(), out.verts.data(), 8, LaneEntries{m, 1});
        return true;
    } catch (...) {
        error_ = kErrException;
        return false;
    }
}

bool tsCacheReader::elementTransforms(std::vector<Matrix3>& outTransforms, std::vector<int32_t>& outVisible,
                                      CachePlayState& state) {
    outTransforms.clear();
    outVisible.clear();
    error_ = kErrNone;
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    try {
        if (!selectSamples(state, -1)) return false;
        const int count = header_->numNodes;
        outTransforms.reserve(size_t(count));
        outVisible.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const ElementPlayState& e = state.elements[size_t(i)];
            outTransforms.push_back(elementTransform(i, e));
            outVisible.push_back(sampleVisible(i, e.sampleIndex) ? 1 : 0);
        }
        return true;
    } catch (...) {
        error_ = kErrException;
        outTransforms.clear();
        outVisible.clear();
        return false;
    }
}

void tsCacheReader::interpolatedTransforms(std::vector<Matrix3>& outTransforms, const CachePlayState& state) {
    const int count = cacheNumNodes();
    outTransforms.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        outTransforms[size_t(i)] =
            size_t(i) < state.elements.size() ? elementTransform(i, state.elements[size_t(i)]) : Matrix3();
}

bool tsCacheReader::elementMeshes(std::vector<Mesh>& meshes, const CachePlayState& state) {
    if (!isLoaded()) return false;
    try {
        const int count = header_->numNodes;
        if (meshes.size() != size_t(count)) meshes.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            const Mesh& source = state.settings.boxMode ? elementBox(i) : elementMesh(i);
            Mesh& m = meshes[size_t(i)];
            if (m.getNumVerts() != source.getNumVerts() || m.getNumFaces() != source.getNumFaces()) m = source;
        }
        return true;
    } catch (...) {
        error_ = kErrException;
        return false;
    }
}

} // namespace TesselTools
