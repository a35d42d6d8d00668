#pragma once
// Writes one complete cache file of version 1 or 2 from scene elements: the element
// table, base meshes and map channels, then every element's transform and visibility at
// every sample, then the header. Recording appends the version-3 deformation section
// afterwards. The writer never reads back what it wrote.
//
// Until the header is written last, the header area holds zeros, so an incomplete file
// fails the reader's magic test.
//
// Only the calling thread asks the scene for anything. Meanwhile one thread of the writer's
// own makes the element data and another writes it and the transform chunks; progress
// reports reach the callback on the calling thread, in the order of the file.

#include "cachefile/cache_base.h"
#include "cachefile/writer_element.h"
#include "host/material.h"
#include "host/math/matrix3.h"
#include "host/mesh/mesh.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class INode;

namespace TesselTools {

class WriteBehind;

class tsCacheWriter : public tsCacheBase {
public:
    // Transform chunks are written in one call each and hold at most this many bytes.
    static constexpr size_t kChunkBytes = 2621402;

    // end must already lie on the last sample: samples = (end - start + step) / step.
    tsCacheWriter(std::filesystem::path path, const Matrix3& referenceTM, int32_t start, int32_t end,
                  int32_t step, int32_t version = 2);
    ~tsCacheWriter() override;

    // Takes the element's base mesh (captured by recording at the row's start tick).
    // False, and the element is not part of the cache, when there is no mesh.
    bool addElement(INode* node, std::unique_ptr<Mesh> mesh);
    int numElements() const { return int(elements_.size()); }

    // Writes the whole file. table holds the accepted elements in the same order and gives
    // each element's tick range. On failure the error code tells why and the file is closed:
    // 1 it cannot be created, 2 or 4 a write or seek failed (or the file would pass 2^31
    // bytes), 7 the progress callback cancelled, 5 an exception (also a table that does not
    // match the elements, or an interval with end < start, step < 1 or a version other than
    // 1 and 2; then no file is created; also elements whose combined material spans more
    // than the 65,536 IDs the file's 16-bit material IDs hold); systemError() gives the
    // system's reason for codes 1, 2 and 4 where there is one. Without elements it returns
    // false and creates no file. Fits the element meshes to their materials
    // (MaterialCombination) and gives every mesh the same map channels on the way.
    // Progress: (i, N) after base mesh i, (done, total) in bytes after
    // each element of the map channels, (N, N) after each transform chunk.
    bool write(const std::vector<RecordElement>& table);

    // The material combining every element's material, or none; valid after write.
    std::shared_ptr<Mtl> combinedMaterial() const { return combined_; }

    // Smaller chunks make tests cover the chunked path without writing megabytes.
    void setChunkBytesForTesting(size_t bytes) { chunkBytes_ = bytes; }

private:
    // One pass over the elements for all the writer asks of the scene and for the channels
    // in use: with thousands of elements, each one visited is a cache miss. Fits each mesh
    // to its material and combines the materials; gives every element's 8-bit name and
    // returns the channels any element has, ascending.
    std::vector<int> prepareElements(std::vector<std::string>& names);
    // Gives every mesh the channels it lacks.
    void unifyChannels(const std::vector<int>& channels);
    bool writeFile(const std::vector<RecordElement>& table);
    bool writeTransforms(WriteBehind& behind, const std::vector<RecordElement>& table, int64_t offset,
                         int64_t numSamples, uint8_t& hasVisibility,
                         const std::function<bool()>& chunkWritten);

    Matrix3 reference_;
    std::vector<WriterElement> elements_;
    std::shared_ptr<Mtl> combined_;
    int64_t materialIDs_ = 0;
    size_t chunkBytes_ = kChunkBytes;
};

} // namespace TesselTools
