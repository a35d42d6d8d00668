// Writing a cache: materials and channels made uniform, the element data (table, base meshes,
// map channels) on its own thread, the transform samples in bounded chunks meanwhile, and
// the header last.

#include "cachefile/writer.h"

#include "cachefile/element_data.h"
#include "cachefile/format.h"
#include "cachefile/material_combination.h"
#include "host/assets.h"
#include "cachefile/write_behind.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>

namespace TesselTools {

using namespace format;

namespace {

static_assert(sizeof(TransformRecord::rows) == 4 * sizeof(Point3),
              "a transform record takes the four rows as they are");
static_assert(std::is_trivially_destructible_v<Matrix3>, "transforms are made in place in a reused array");

constexpr int64_t kMaxFileSize = std::numeric_limits<int32_t>::max();

// The file name without folder and extension.
std::wstring NamePart(const std::filesystem::path& path) {
    std::wstring name = WidePathText(path.filename());
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.resize(dot);
    return name;
}

} // namespace

tsCacheWriter::tsCacheWriter(std::filesystem::path path, const Matrix3& referenceTM, int32_t start,
                             int32_t end, int32_t step, int32_t version)
    : tsCacheBase(std::move(path), version, start, end, step), reference_(referenceTM) {}

tsCacheWriter::~tsCacheWriter() = default;

bool tsCacheWriter::addElement(INode* node, std::unique_ptr<Mesh> mesh) {
    if (!node || !mesh) return false;
    elements_.push_back(WriterElement{node, std::move(mesh), 0});
    return true;
}

bool tsCacheWriter::write(const std::vector<RecordElement>& table) {
    error_ = kErrNone;
    systemError_ = 0;
    if (elements_.empty()) return false;
    // Caller mistakes, refused before the file is touched.
    bool matches = table.size() == elements_.size();
    for (size_t i = 0; matches && i < table.size(); ++i)
        matches = table[i].node == elements_[i].node;
    if (!matches || step_ < 1 || end_ < start_ || (version_ != 1 && version_ != 2)) {
        error_ = kErrException;
        return false;
    }
    if (!open()) return false;
    bool ok = false;
    try {
        ok = writeFile(table);
    } catch (...) {
        // bad_alloc, or anything a host query raised
        error_ = kErrException;
    }
    if (ok && std::fflush(file_) != 0) {
        systemError_ = errno;
        error_ = kErrFile;
        ok = false;
    }
    close();
    // The reason noted where a write failed goes with the code it caused.
    if (!ok && systemError_ != 0 && fault() == kFaultNone) fail(error_, kFaultSystem, systemError_);
    return ok;
}

std::vector<int> tsCacheWriter::prepareElements(std::vector<std::string>& names) {
    names.clear();
    names.reserve(elements_.size());
    bool used[NUM_HIDDENMAPS + MAX_MESHMAPS] = {};
    MaterialCombination materials;
    for (WriterElement& e : elements_) {
        names.push_back(ToCStr(e.node->GetName()));
        const Mesh& m = *e.mesh;
        for (int c = MAP_ALPHA; c < m.getNumMaps(); ++c)
            if (m.mapSupport(c)) used[c + NUM_HIDDENMAPS] = true;
        e.matOffset = 0;
        const std::shared_ptr<Mtl>& mtl = e.node->GetMtl();
        if (!mtl) continue;
        FitMeshIDsToMaterial(*e.mesh, mtl.get());
        e.matOffset = materials.add(mtl);
    }
    materialIDs_ = materials.ids();
    combined_ = materialIDs_ <= kMaxMaterialIDs ? materials.result() : nullptr;
    if (combined_) {
        // With one shared material this renames the scene's own material.
        const std::wstring name = NamePart(path_);
        combined_->SetName(name.empty() ? L"TS Cache" : name);
    }
    std::vector<int> channels;
    for (int c = MAP_ALPHA; c < MAX_MESHMAPS; ++c)
        if (used[c + NUM_HIDDENMAPS]) channels.push_back(c);
    return channels;
}

void tsCacheWriter::unifyChannels(const std::vector<int>& channels) {
    for (WriterElement& e : elements_) {
        Mesh& m = *e.mesh;
        for (const int c : channels) {
            if (m.mapSupport(c)) continue;
            // Zero map vertices, one per vertex, and map faces that repeat the geometric
            // faces. The hidden channels (c < 0) get the same: switching a channel on alone
            // leaves map faces pointing at map vertices that do not exist, which no reader
            // can accept.
            if (c == 0) {
                m.setNumVertCol(m.getNumVerts());
                m.setNumVCFaces(m.getNumFaces());
            } else {
                m.setMapSupport(c, true);
                m.setNumMapVerts(c, m.getNumVerts());
            }
            TVFace* tf = m.mapFaces(c);
            for (size_t j = 0; j < m.faces.size(); ++j) {
                const Face& f = m.faces[j];
                tf[j].setTVerts(f.v[0], f.v[1], f.v[2]);
            }
        }
    }
}

bool tsCacheWriter::writeFile(const std::vector<RecordElement>& table) {
    ElementData data;
    data.elements = &elements_;
    data.channels = prepareElements(data.names);
    // Face IDs past 16 bits would wrap onto other materials.
    if (materialIDs_ > kMaxMaterialIDs) {
        error_ = kErrException;
        return false;
    }
    unifyChannels(data.channels);
    data.version = version_;

    const int32_t n = int32_t(elements_.size());
    const int64_t numSamples = (int64_t(end_) - start_ + step_) / step_;
    const int64_t transformBytes = int64_t(n) * TransformRecord::kBytes * numSamples;
    const ElementLayout layout = MeasureElementData(data, transformBytes);
    auto failed = [this](int code) {
        error_ = code;
        return false;
    };
    if (layout.end > kMaxFileSize || transformBytes > kMaxFileSize - layout.end) return failed(kErrFile);

    Header h;
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = uint8_t(version_);
    h.reserved = 0;
    h.start = start_;
    h.end = int32_t(start_ + (numSamples - 1) * step_); // the last sample actually taken
    h.step = step_;
    h.frameRate = GetCOREInterface()->GetFrameRate();
    h.numNodes = n;
    h.numSamples = int32_t(numSamples);
    h.sampleBlockSize = TransformRecord::kBytes * n;
    h.nodeTableOffset = kNodeTableOffset;
    h.transformDataOffset = int32_t(layout.end);
    h.hasVisibility = 0;

    // The element data is made on its own thread while this one samples the transforms, and
    // both are written by one write-behind thread, the element data through a second handle.
    // Its reports come first: a chunk's (N, N) waits until every one of them is passed on.
    // Declared in this order so that the threads end before the second handle is closed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> second(std::fopen(path_.c_str(), "r+b"), &std::fclose);
    if (!second) {
        systemError_ = errno;
        return failed(kErrFile);
    }
    WriteBehind behind(2);
    // A write that failed on the write-behind thread leaves its reason with the writer.
    struct KeepReason {
        tsCacheWriter& writer;
        WriteBehind& behind;
        ~KeepReason() {
            if (writer.error_ == kErrFile && writer.systemError_ == 0) writer.systemError_ = behind.failure();
        }
    } keepReason{*this, behind};
    ElementDataWriter elementData(data, layout.progress, behind, 0, second.get());
    elementData.start();
    const ElementDataWriter::Report report = [this](uint32_t done, uint32_t total) {
        return reportProgress(done, total);
    };
    int chunksToReport = 0;
    auto reportChunks = [&] {
        for (; chunksToReport > 0; --chunksToReport)
            if (!reportProgress(uint32_t(n), uint32_t(n))) return failed(kErrCancelled);
        return true;
    };
    auto chunkWritten = [&] {
        ++chunksToReport;
        bool finished = false;
        if (!elementData.relay(report, finished)) return failed(kErrCancelled);
        if (!finished) return true;
        if (elementData.error() != kErrNone) return failed(elementData.error());
        return reportChunks();
    };

    if (!writeTransforms(behind, table, layout.end, numSamples, h.hasVisibility, chunkWritten)) return false;
    if (!elementData.finish(report)) return failed(kErrCancelled);
    if (elementData.error() != kErrNone) return failed(elementData.error());
    // The layout counted beforehand and the bytes made must agree.
    if (elementData.endPosition() != layout.end) return failed(kErrException);
    if (!behind.drain()) return failed(kErrFile);
    if (std::fclose(second.release()) != 0) {
        systemError_ = errno;
        return failed(kErrFile);
    }
    if (!reportChunks()) return false;

    uint8_t raw[kHeaderSize];
    h.Encode(raw);
    return seek(0, kSeekStart, kErrFile) && tsCacheBase::write(raw, kHeaderSize, 1);
}

bool tsCacheWriter::writeTransforms(WriteBehind& behind, const std::vector<RecordElement>& table,
                                    int64_t offset, int64_t numSamples, uint8_t& hasVisibility,
                                    const std::function<bool()>& chunkWritten) {
    if (!seek(offset, kSeekStart, kErrFile)) return false;
    const size_t n = elements_.size();
    const uint64_t chunkRecords = std::max<uint64_t>(chunkBytes_ / TransformRecord::kBytes, 1);
    // Compared by value: the identity leaves every transform as it is, so the product is
    // skipped (it could only turn a -0 into +0).
    const bool identity = reference_ == Matrix3();

    auto tick = [&](int64_t s) { return TimeValue(start_ + s * step_); };
    // Element i at samples s .. s + count - 1 into records stride bytes apart. The
    // transforms of a few samples are taken first and copied into the records after: each
    // comes back through memory, and reading it right after the call that wrote it stalls
    // until those stores complete.
    constexpr int64_t kBatch = 8;
    Matrix3 batch[kBatch];
    auto records = [&](size_t i, int64_t s, int64_t count, uint8_t* r, size_t stride) {
        INode* node = elements_[i].node;
        const RecordElement& row = table[i];
        for (int64_t k0 = 0; k0 < count; k0 += kBatch) {
            const int64_t m = std::min(kBatch, count - k0);
            for (int64_t k = 0; k < m; ++k)
                ::new (static_cast<void*>(&batch[k])) Matrix3(node->GetObjTMAfterWSM(tick(s + k0 + k)));
            for (int64_t k = 0; k < m; ++k) {
                const TimeValue t = tick(s + k0 + k);
                uint8_t* rec = r + size_t(k0 + k) * stride;
                const Matrix3& tm = identity ? batch[k] : (batch[k] = batch[k] * reference_);
                TransformRecord record;
                std::memcpy(record.rows, tm.GetAddr(), sizeof record.rows);
                const bool present = row.startTick <= t && t <= row.endTick;
                const bool visible = present && node->GetVisibility(t) > 0.0f;
                record.visible = visible ? 1 : 0;
                record.Encode(rec);
                if (!visible) hasVisibility = 1;
            }
        }
    };
    // One write call per full chunk, made by the write-behind thread while the next chunk is
    // filled; chunk comes back as the buffer to fill next. chunkWritten reports progress and
    // may end the write.
    auto flush = [&](WriteBuffer& chunk, uint64_t count) {
        const size_t capacity = chunk.size();
        if (!behind.submit(1, file_, chunk, size_t(count) * TransformRecord::kBytes)) {
            error_ = kErrFile;
            return false;
        }
        chunk.reserve(capacity);
        return chunkWritten();
    };
    if (n <= chunkRecords) {
        // Whole samples per chunk, filled element by element: each node is evaluated for
        // every sample of the chunk in a row while it is in the cache. The bytes are those
        // of the sample-by-sample order.
        const int64_t perChunk = int64_t(chunkRecords / n);
        WriteBuffer chunk;
        chunk.reserve(size_t(std::min(perChunk, numSamples)) * n * TransformRecord::kBytes);
        for (int64_t s0 = 0; s0 < numSamples; s0 += perChunk) {
            const int64_t count = std::min(perChunk, numSamples - s0);
            for (size_t i = 0; i < n; ++i)
                records(i, s0, count, chunk.data() + i * TransformRecord::kBytes,
                        n * TransformRecord::kBytes);
            if (!flush(chunk, uint64_t(count) * n)) return false;
        }
        return true;
    }

    // More elements than one chunk holds: records in file order, chunk by chunk.
    uint64_t remaining = uint64_t(n) * uint64_t(numSamples);
    uint64_t capacity = std::min(remaining, chunkRecords);
    WriteBuffer chunk;
    chunk.reserve(size_t(capacity) * TransformRecord::kBytes);
    uint64_t filled = 0;
    for (int64_t s = 0; s < numSamples; ++s) {
        for (size_t i = 0; i < n; ++i) {
            records(i, s, 1, chunk.data() + filled * TransformRecord::kBytes, 0);
            if (++filled < capacity) continue;
            if (!flush(chunk, filled)) return false;
            remaining -= filled;
            filled = 0;
            capacity = std::min(remaining, chunkRecords);
        }
    }
    if (filled != 0) {
        // The sample count and the records taken disagree: never leave a short section.
        error_ = kErrException;
        return false;
    }
    return true;
}

} // namespace TesselTools
