#pragma once
// Reads a .tsc cache: the header, the element table with every element's base mesh and
// map channels, the combined meshes of all elements, the transform samples on demand and
// the index of the deformation section.
//
// The reader is safe on untrusted files: every count in the file is checked against the
// bytes the file still holds before anything is allocated for it, and a file that fails
// a check leaves the reader empty with an error code.

#include "cachefile/cache_base.h"
#include "cachefile/element_visibility.h"
#include "cachefile/format.h"
#include "cachefile/mesh_assembly.h"
#include "cachefile/play_state.h"
#include "cachefile/transform_blend.h"
#include "cachefile/worker_pool.h"
#include "host/bitarray.h"
#include "host/material.h"
#include "host/math/decomp.h"
#include "host/mesh/mesh.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TesselTools {

// Where one element's map channel sits in the combined full mesh.
struct ElementChannel {
    int32_t numMapVerts = 0;
    int32_t mapVertOffset = 0; // first map vertex of this element in the combined channel
};

struct ElementInfo {
    std::wstring name;
    Point3 boundsMin, boundsMax;
    int32_t numVerts = 0;
    int32_t numFaces = 0;
    uint8_t hasSpecifiedNormals = 0;
    std::map<int, ElementChannel> channels; // in ascending channel order
    int32_t vertOffset = 0;                 // first vertex in the combined full mesh
    int32_t faceOffset = 0;                 // first face in the combined full mesh
};

struct CacheInfo {
    int32_t totalVerts = 0;
    int32_t totalFaces = 0;
    std::map<int, int32_t> channelTotals; // channel -> map vertices over all elements
    int lowChannel = format::kNoChannel;
    int highChannel = format::kNoChannel;
    BitArray loadedSamples;
    std::vector<ElementInfo> elements;
    bool hasSpecifiedNormals = false;

    // What the last updateElementStates changed, one bit per element, and the faces and
    // vertices of the combined source mesh that belong to removed elements.
    BitArray hideChanged, removeChanged, matChanged;
    int32_t removedFaceCount = 0, removedVertexCount = 0;

    // Decompositions of the stored transforms of a loaded sample, each block of elements taken
    // apart at its first blend; a sample's entries go at the next selection after it is
    // unloaded, or to make room while samples are still being read.
    std::vector<SampleDecompositions> decomposed; // by sample, empty when none
    std::vector<int32_t> decomposedSamples;       // samples with entries
};

// Per-call inputs of buildMesh.
struct MeshBuildOptions {
    std::vector<float> times; // filled by buildMesh: each element's fractional sample position
    int loadType = 0;         // 0 Stream, 1 Per-Sample, 2 Pre-Load
    float unitScale = 1.0f;   // applied to every entry of each element transform
    // Threads that move the elements (the caller and threads - 1 workers the reader keeps).
    // Every count gives the same mesh, bit for bit; 1 moves them on the calling thread.
    int threads = 1;
};

// The index of the version-3 deformation section, read once per open.
struct DeformIndex {
    int32_t recordCount = 0;        // R
    int32_t keyCount = 0;           // K
    int32_t vertexCount = 0;        // V
    int32_t deformElementCount = 0; // D
    std::vector<int32_t> keySamples;
    std::vector<int32_t> elementVertexCounts;
    std::map<int, std::vector<float>> keyCache; // key index -> 3 * V floats
    bool indexLoaded = false;
};

// Where one element sits in the combined source mesh (sv, sf) and in an output (ov, of),
// with its vertex and face counts: the assembly's bookkeeping.
struct ElementSpan {
    int sv = 0, sf = 0, ov = 0, of = 0;
    int nv = 0, nf = 0;
    bool kept = true; // a removed element takes no room in the output

    void Advance() {
        sv += nv;
        sf += nf;
        if (kept) ov += nv, of += nf;
    }
};

class tsCacheReader : public tsCacheBase {
public:
    explicit tsCacheReader(std::filesystem::path path);
    ~tsCacheReader() override;

    // Reads the cache from scratch; success or failure is read back with hasFailed/errorText.
    void reload();
    bool isLoaded() const { return header_.has_value() && info_ != nullptr && header_->version >= 1; }

    // Header fields; 0 (false) while nothing is loaded, cacheStart/cacheEnd the smallest i32.
    int32_t fileVersion() const { return isLoaded() ? header_->version : 0; }
    int32_t cacheStart() const { return start_; }
    int32_t cacheEnd() const { return end_; }
    int32_t cacheStepSize() const { return isLoaded() ? header_->step : 0; }
    int32_t cacheFrameRate() const { return isLoaded() ? header_->frameRate : 0; }
    int32_t cacheNumNodes() const { return isLoaded() ? header_->numNodes : 0; }
    int32_t cacheNumSamples() const { return isLoaded() ? header_->numSamples : 0; }
    bool cacheHasVisibility() const { return isLoaded() && header_->hasVisibility != 0; }
    bool cacheHasSpecifiedNormals() const { return isLoaded() && info_->hasSpecifiedNormals; }
    int32_t sampleBlockSize() const { return isLoaded() ? header_->sampleBlockSize : 0; }
    int32_t nodeTableOffset() const { return isLoaded() ? header_->nodeTableOffset : 0; }
    int32_t transformDataOffset() const { return isLoaded() ? header_->transformDataOffset : 0; }
    // Version 3 only (read with the deformation index); 0 otherwise.
    int32_t deformDataOffset() { return deformIndex() ? deformDataOffset_ : 0; }

    int64_t baseDataSize() const;
    int64_t sampleDataSize() const;
    int32_t numFrames() const;
    // total: every key and sample the file holds; loaded: what is in memory now.
    void memoryUsage(uint64_t& total, uint64_t& loaded);

    bool elementNames(std::vector<std::wstring>& names) const;
    // index -> name for every element whose name matches the wildcard pattern, ignoring case.
    bool elementNamesMatching(std::wstring_view pattern, std::map<int, std::wstring>& out) const;
    // The first material of the library next to the cache, or none.
    std::shared_ptr<Mtl> firstMaterial() const;
    const MtlBaseLib& materialLibrary() const { return *mtlLib_; }
    // The library path for a cache path (MaterialLibraryPathFor, cachefile/cache_names.h):
    // take.tsc -> take.mat, and ".mat" appended to a name that does not end in ".tsc".
    static std::filesystem::path MaterialLibraryPath(const std::filesystem::path& cachePath);

    const CacheInfo* info() const { return info_.get(); }
    const ElementInfo& element(int n) const { return info_->elements[size_t(n)]; }
    // The combined meshes of all elements, in element order.
    const Mesh& fullMesh() const { return fullMesh_; }
    const Mesh& boxMesh() const { return boxMesh_; }
    // Element n's own full mesh and its box (8 vertices, 12 faces, material ID 0). They are
    // cut from the combined meshes on first use, so opening a cache of many small pieces
    // does not build every piece twice.
    const Mesh& elementMesh(int n) const;
    const Mesh& elementBox(int n) const;
    // The recorded material ID of face j of element n.
    MtlID elementMatID(int n, int j) const;

    // Transform samples ---------------------------------------------------------------
    // true keeps loaded samples and the file handle between evaluations.
    bool keepFileOpen() const { return keepFileOpen_; }
    void setKeepFileOpen(bool keep) { keepFileOpen_ = keep; }

    bool loadSample(int s, bool leaveOpen);
    bool ensureSample(int s);
    // Loads every sample with progress (done and total in bytes); a cancel leaves error 7
    // and keeps what was loaded, a read failure drops every sample.
    bool preloadAllSamples();
    void unloadSamples();
    bool allSamplesLoaded() const;
    bool isSampleLoaded(int s) const { return info_ && info_->loadedSamples[size_t(s)]; }
    // The stored transform (flags cleared) and visibility of element n at a loaded sample;
    // an unloaded sample gives the identity and false.
    Matrix3 sampleTransform(int n, int s) const;
    bool sampleVisible(int n, int s) const;
    // Every element's stored transform at sample s, loading it when needed.
    bool sampleTransforms(std::vector<Matrix3>& out, int s);

    // Selects each element's samples from its position (element -1: every element) and
    // loads the samples that are missing; false for an element past the last one or when a
    // load fails. Selected indices the cache does not hold are not loaded.
    bool selectSamples(CachePlayState& state, int element);

    // Deformation ---------------------------------------------------------------------
    // The deformation index, read on first use; null for files without a usable section.
    const DeformIndex* deformIndex();
    // The deformed positions (3 floats each) of the deforming elements' vertices, element 0
    // first, at times[d] (fractional sample position of element d). loadType: 0 Stream
    // (keys cached as needed), 1 Per-Sample (nothing cached), 2 Pre-Load (every key
    // cached); any other value, no usable section or a section the file no longer holds
    // leave out empty. Another file at the path also leaves error 6 (fileChanged()).
    void evaluateDeformation(const std::vector<float>& times, int loadType, std::vector<float>& out);

    // Transforms and the combined mesh --------------------------------------------------
    // The blend of two transforms by their affine parts: t = 0 gives a, t = 1 gives b.
    static Matrix3 interpolateTransform(const Matrix3& a, const Matrix3& b, float t);
    // Selects and loads the samples of every element, decides which elements are hidden,
    // removed or re-materialed (DecideVisibility, DecideMaterial) and records that in
    // assembly, with what changed since assembly's last build in info().
    bool updateElementStates(CachePlayState& state, MeshAssembly& assembly);
    // Element n's visibility at its current selection (the samples selected and loaded).
    ElementVisibility elementVisibility(int n, const CachePlayState& state) const;
    // Assembles every element, moved, deformed, hidden, removed and re-materialed, into out,
    // which the caller keeps between calls with its assembly record: topology is rebuilt
    // only when the removed set changes (or forceRebuild, or out does not fit). In a
    // viewport evaluation the transform of every hidden element is appended to
    // outTransforms. A failure empties out.
    bool buildMesh(Mesh& out, MeshAssembly& assembly, std::vector<Matrix3>& outTransforms, CachePlayState& state,
                   MeshBuildOptions& options, bool forceRebuild);
    // out becomes element's box moved by its transform (no unit scale).
    bool elementBoxMesh(Mesh& out, int element, CachePlayState& state);
    // Every element's transform at its selection and its stored visibility (0 or 1).
    bool elementTransforms(std::vector<Matrix3>& outTransforms, std::vector<int32_t>& outVisible,
                           CachePlayState& state);
    // Every element's transform at the samples already selected and loaded.
    void interpolatedTransforms(std::vector<Matrix3>& outTransforms, const CachePlayState& state);
    // One untransformed mesh per element: its box in box mode, else its own full mesh.
    bool elementMeshes(std::vector<Mesh>& meshes, const CachePlayState& state);

private:
    void resetToEmpty();
    bool readHeader();
    bool readElements();
    void buildBoxMesh();
    void loadMaterialLibrary();
    void loadDeformIndex();
    // The element transform at a selection (sample, or blend of two), without unit scale.
    Matrix3 elementTransform(int n, const ElementPlayState& e);
    // The same for the elements first .. first + lanes - 1 (lanes <= kBlendLanes) into out,
    // blended as one block. Their samples' decompositions must be set up already when this
    // runs on several threads; the block's own are taken apart here.
    void blockTransforms(size_t first, size_t lanes, const CachePlayState& state, Matrix3* out);
    // Whether those elements all blend the same two loaded samples at the same fraction.
    bool blendsAsOne(size_t first, size_t lanes, const CachePlayState& state) const;
    // The lanes of such a block, read in place from its samples' decompositions (taken apart
    // here where not yet), with lead's fraction written to t (kBlendLanes entries).
    BlendLanes blendInPlace(size_t first, size_t lanes, const ElementPlayState& lead, float* t);
    // The same with unit scale, as the rows of each transform (12 floats), for the vertex loops.
    void blockRows(size_t first, size_t lanes, const CachePlayState& state, float scale, BlockEntries& out);
    DecomposedTransform decomposition(int n, int s);
    // Frees the decompositions of samples no longer loaded (all of them when all is set).
    void dropDecompositions(bool all);
    // selectSamples, which with copyShared unset leaves a shared selection in the first
    // element only: the caller copies it to the others (a frame does, in its decision loop).
    bool selectSamples(CachePlayState& state, int element, bool copyShared);
    // Reads bytes at offset into a sample's block, as one read through the stream or, for a
    // frame on several threads, in ranges on the pool; a short read or an I/O error leaves
    // the stream's error (3 or 4).
    bool readSampleBlock(uint8_t* block, int64_t offset, size_t bytes);
    // Reads key k of the deformation section into the key cache through f.
    bool readDeformKey(std::FILE* f, int k);
    // The steps of buildMesh: the deformed positions of the frame (false when another file
    // took the path); the output made a copy of source without the removed elements when it
    // must be rebuilt (answered), else its hidden flags cleared when clearHidden; every
    // element moved and its faces rewritten where they changed.
    bool deformForFrame(const CachePlayState& state, MeshBuildOptions& options);
    bool prepareOutput(Mesh& out, const Mesh& source, bool forceRebuild, bool clearHidden);
    // Where each element goes in an output without the removed elements (placements_).
    void placeElements(const MeshAssembly& assembly, bool box);
    // out becomes source without the removed elements, as copying it all and deleting them
    // would leave it, copying only what stays.
    void copyKept(Mesh& out, const Mesh& source);
    void assembleElements(Mesh& out, std::vector<Matrix3>& outTransforms, const CachePlayState& state,
                          const MeshAssembly& assembly, const Mesh& source, bool rebuild, float scale, int threads);

    std::optional<format::Header> header_;
    int32_t deformDataOffset_ = 0;
    std::unique_ptr<CacheInfo> info_;
    Mesh fullMesh_, boxMesh_;
    mutable std::vector<std::unique_ptr<Mesh>> elementMeshes_, elementBoxes_;
    bool keepFileOpen_ = true;
    std::unique_ptr<MtlBaseLib> mtlLib_;
    DeformIndex deform_;
    bool deformTried_ = false;
    // Loaded sample blocks, kept as the raw N records of 49 bytes each; null when not loaded.
    // Unloaded blocks (and the decompositions of their samples) are kept for the next loads,
    // up to kSpareSamples of them, so that playback that drops its samples at every
    // evaluation reads into memory it already has.
    static constexpr size_t kSpareSamples = 4;
    std::vector<std::unique_ptr<uint8_t[]>> sampleBlocks_, spareBlocks_;
    // Read-ahead for a frame on several threads under Stream: the sample the next frame of a
    // sweep in the direction of play will need (-1 none), read in ranges by some of this
    // frame's chunks into aheadBlock_ while its elements move. Only a read that got every
    // byte loads the sample; a failed one is forgotten, and the frame that needs the sample
    // reads it as ever (and reports what goes wrong).
    int sampleToReadAhead(const CachePlayState& state) const;
    uint8_t* beginReadAhead();
    void endReadAhead(int s, bool complete);
    std::unique_ptr<uint8_t[]> aheadBlock_;
    std::vector<SampleDecompositions> spareDecompositions_;
    // The decompositions of sample s (when loaded), set up before elements are moved in
    // parallel; each block is taken apart when first used.
    void prepareDecompositions(int s);
    // The same for the frame being built, on the calling thread: marks s as used by it, and
    // makes room first unless keepAllDecompositions_ (the frame is built under Pre-Load):
    // the decompositions of kKeptDecompositions samples are kept.
    void useDecompositions(int s);
    bool keepAllDecompositions_ = false;
    static constexpr size_t kKeptDecompositions = 4;
    std::vector<uint64_t> decompositionUse_; // by sample: the frame that last used its decompositions
    uint64_t frameStamp_ = 0;
    // Scratch of the assembly, kept so a frame allocates nothing.
    std::vector<float> deformed_;
    BitArray deleteFaces_; // the removed elements' faces, for the explicit normals of a rebuild
    struct Placement {
        ElementSpan span;
        bool removed = false;
    };
    std::vector<Placement> placements_; // by element, for the frame being built
    std::unique_ptr<WorkerPool> pool_;
    // The pool for a thread count; null for 1. frameThreads_ is the count of the frame
    // buildMesh is building, 1 outside it.
    WorkerPool* pool(int threads);
    int frameThreads_ = 1;
    // The last selection of every element found them all at one position, so they share
    // their samples and fraction (the frame then decides once what it can).
    bool sharedSelection_ = false;
    // That selection was of every element, and their other inputs are the first one's too
    // (found only for a frame on several threads).
    bool sameInputs_ = false;
    // A frame on several threads whose elements are all alike: the lead's selection is copied
    // to each by the calling thread, and the decisions and blends read uniformLanes_ (the lead,
    // once a lane) in place of the elements. The threads then leave the elements' memory to
    // the thread that sets them each frame. Set by updateElementStates, cleared after the frame.
    bool uniformFrame_ = false;
    ElementPlayState uniformLanes_[kBlendLanes];
    // Where each element starts in the combined full mesh (vertices, faces), plus the end:
    // the assembly reads these instead of the element table.
    std::vector<int32_t> vertexStarts_, faceStarts_;
};

} // namespace TesselTools
