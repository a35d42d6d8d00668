// Writing a cache: materials and channels made uniform, the element table, base meshes and
// map channels through one block buffer, the transform samples in bounded chunks, and the
// header last.

#include "cachefile/writer.h"

#include "cachefile/format.h"
#include "cachefile/write_behind.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/text.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <type_traits>

namespace TesselTools {

using namespace format;

namespace {

static_assert(sizeof(Point3) == 12 && std::is_trivially_copyable_v<Point3>,
              "vertex arrays and transform rows are written by copying 12-byte records");
static_assert(sizeof(TVFace) == 12 && std::is_trivially_copyable_v<TVFace>,
              "map faces are written by copying three 32-bit indices");

constexpr size_t kBlockBytes = size_t(1) << 20;
constexpr int64_t kMaxFileSize = std::numeric_limits<int32_t>::max();

// Gathers the many small fields of the element data and hands them to the file in large
// blocks; the bytes are exactly those of writing field by field. A failed write sticks, so
// callers check ok() once per element rather than after every field.
class BlockWriter {
public:
    explicit BlockWriter(WriteBehind& file) : file_(file), buf_(kBlockBytes) {}

    // Room for n bytes (n at most one block), to be filled by the caller.
    uint8_t* reserve(size_t n) {
        if (buf_.size() - pos_ < n) flush();
        uint8_t* p = buf_.data() + pos_;
        pos_ += n;
        return p;
    }
    void bytes(const void* src, size_t n) {
        // Large arrays go through the block in block-sized pieces: the copy is far cheaper
        // than the write it overlaps.
        const auto* from = static_cast<const uint8_t*>(src);
        while (n != 0) {
            if (pos_ == buf_.size()) flush();
            const size_t piece = std::min(n, buf_.size() - pos_);
            std::memcpy(buf_.data() + pos_, from, piece);
            pos_ += piece;
            from += piece;
            n -= piece;
        }
    }
    void zeros(size_t n) {
        while (n != 0) {
            const size_t piece = std::min(n, kBlockBytes);
            std::memset(reserve(piece), 0, piece);
            n -= piece;
        }
    }
    void i32(int32_t v) { StoreI32(reserve(4), v); }
    void u8(uint8_t v) { *reserve(1) = v; }
    void point(const Point3& p) { std::memcpy(reserve(12), &p, 12); }

    bool flush() {
        if (pos_ && ok_) ok_ = file_.submit(buf_, pos_);
        // The buffer handed back is the one written before, or none yet.
        if (buf_.size() < kBlockBytes) buf_.resize(kBlockBytes);
        pos_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    WriteBehind& file_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
    bool ok_ = true;
};

uint32_t ProgressValue(uint64_t v) {
    return uint32_t(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

// The file name without folder and extension.
std::wstring NamePart(const std::filesystem::path& path) {
    std::wstring name = path.filename().wstring();
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.resize(dot);
    return name;
}

bool HasNormals(const Mesh& m) {
    const MeshNormalSpec* normalSet = m.GetSpecifiedNormals();
    return normalSet && normalSet->GetNumFaces() > 0;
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
        error_ = kErrFile;
        ok = false;
    }
    close();
    return ok;
}

void tsCacheWriter::combineMaterials() {
    combined_.reset();
    for (WriterElement& e : elements_) {
        e.matOffset = 0;
        const std::shared_ptr<Mtl>& mtl = e.node->GetMtl();
        if (!mtl) continue;
        FitMeshIDsToMaterial(*e.mesh, mtl.get());
        // Against the current combination: once it is a multi-material, every later
        // material is combined again, even one an earlier element shares.
        if (!combined_)
            combined_ = mtl;
        else if (mtl != combined_)
            combined_ = CombineMaterials(combined_, mtl, e.matOffset);
    }
    if (combined_) {
        // With one shared material this renames the scene's own material.
        const std::wstring name = NamePart(path_);
        combined_->SetName(name.empty() ? L"TS Cache" : name);
    }
}

std::vector<int> tsCacheWriter::unifyChannels() {
    // One pass over the elements: with thousands of them, each mesh visited is a cache miss.
    bool used[NUM_HIDDENMAPS + MAX_MESHMAPS] = {};
    for (const WriterElement& e : elements_)
        for (int c = MAP_ALPHA; c < e.mesh->getNumMaps(); ++c)
            if (e.mesh->mapSupport(c)) used[c + NUM_HIDDENMAPS] = true;
    std::vector<int> channels;
    for (int c = MAP_ALPHA; c < MAX_MESHMAPS; ++c)
        if (used[c + NUM_HIDDENMAPS]) channels.push_back(c);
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
    return channels;
}

bool tsCacheWriter::writeFile(const std::vector<RecordElement>& table) {
    WriteBehind behind(file_);
    BlockWriter out(behind);
    // Zeros until the very end: an unfinished file fails the reader's magic test.
    out.zeros(kHeaderArea);

    combineMaterials();
    const std::vector<int> channels = unifyChannels();

    const int32_t n = int32_t(elements_.size());
    const int64_t numSamples = (int64_t(end_) - start_ + step_) / step_;
    const size_t faceRecord = version_ == 1 ? kFaceRecordV1 : kFaceRecordV2;
    auto cancelled = [this] {
        error_ = kErrCancelled;
        return false;
    };
    auto writeFailed = [this] {
        error_ = kErrFile;
        return false;
    };

    // Element table. total counts every byte after it, for the map channel progress.
    uint64_t total = uint64_t(n) * kRecordSize * uint64_t(numSamples);
    for (const WriterElement& e : elements_) {
        const Mesh& m = *e.mesh;
        const std::string name = ToCStr(e.node->GetName());
        out.i32(int32_t(name.size()));
        out.bytes(name.data(), name.size());
        const Box3 bounds = m.getBoundingBox();
        out.point(bounds.pmin);
        out.point(bounds.pmax);
        out.i32(m.getNumVerts());
        out.i32(m.getNumFaces());
        out.i32(int32_t(channels.size()));
        total += uint64_t(m.getNumVerts()) * 12 + uint64_t(m.getNumFaces()) * faceRecord;
        for (const int c : channels) {
            assert(m.mapSupport(c));
            out.i32(c);
            out.i32(m.getNumMapVerts(c));
            total += uint64_t(m.getNumMapVerts(c)) * 12 + uint64_t(m.getNumFaces()) * 12;
        }
        if (version_ >= 2) out.u8(HasNormals(m) ? 1 : 0);
    }
    if (!out.ok()) return writeFailed();

    // Base meshes.
    uint64_t done = 0;
    for (int32_t i = 0; i < n; ++i) {
        const WriterElement& e = elements_[size_t(i)];
        const Mesh& m = *e.mesh;
        out.bytes(m.verts.data(), m.verts.size() * 12);
        const MeshNormalSpec* normalSet = version_ >= 2 && HasNormals(m) ? m.GetSpecifiedNormals() : nullptr;
        for (size_t j = 0; j < m.faces.size(); ++j) {
            const Face& f = m.faces[j];
            uint8_t* r = out.reserve(faceRecord);
            StoreU16(r, uint16_t(int32_t(f.getMatID()) + e.matOffset));
            StoreU32(r + 2, f.smGroup);
            r[6] = uint8_t(f.flags & EDGE_ALL);
            r[7] = m.faceSel[j] ? 1 : 0;
            StoreU32(r + 8, f.v[0]);
            StoreU32(r + 12, f.v[1]);
            StoreU32(r + 16, f.v[2]);
            if (normalSet) {
                for (int k = 0; k < 3; ++k) {
                    const Point3 normal = normalSet->GetNormal(int(j), k);
                    std::memcpy(r + 20 + 12 * k, &normal, 12);
                }
            } else {
                std::memset(r + 20, 0, faceRecord - 20);
            }
        }
        done += m.verts.size() * 12 + m.faces.size() * faceRecord;
        if (!out.ok()) return writeFailed();
        if (!reportProgress(uint32_t(i), uint32_t(n))) return cancelled();
    }

    // Map channels: per channel, every element that has it.
    for (const int c : channels) {
        for (const WriterElement& e : elements_) {
            const Mesh& m = *e.mesh;
            if (m.mapSupport(c)) {
                const MeshMap& map = m.Map(c);
                out.bytes(map.tv.data(), map.tv.size() * 12);
                const size_t nf = m.faces.size();
                // A map face per face; a channel short of faces is padded with (0, 0, 0).
                const size_t have = std::min(nf, map.tf.size());
                out.bytes(map.tf.data(), have * 12);
                if (have < nf) out.zeros((nf - have) * 12);
                done += map.tv.size() * 12 + nf * 12;
            }
            if (!out.ok()) return writeFailed();
            if (!reportProgress(ProgressValue(done), ProgressValue(total))) return cancelled();
        }
    }
    if (!out.flush() || !behind.drain()) return writeFailed();

    const int64_t transformOffset = tell();
    const int64_t transformBytes = int64_t(n) * kRecordSize * numSamples;
    if (transformOffset < 0 || transformOffset > kMaxFileSize ||
        transformBytes > kMaxFileSize - transformOffset) {
        error_ = kErrFile;
        return false;
    }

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
    h.sampleBlockSize = kRecordSize * n;
    h.nodeTableOffset = kNodeTableOffset;
    h.transformDataOffset = int32_t(transformOffset);
    h.hasVisibility = 0;

    if (!writeTransforms(behind, table, transformOffset, numSamples, h.hasVisibility)) return false;
    if (!behind.drain()) return writeFailed();

    uint8_t raw[kHeaderSize];
    h.Encode(raw);
    return seek(0, kSeekStart, kErrFile) && tsCacheBase::write(raw, kHeaderSize, 1);
}

bool tsCacheWriter::writeTransforms(WriteBehind& behind, const std::vector<RecordElement>& table,
                                    int64_t offset, int64_t numSamples, uint8_t& hasVisibility) {
    if (!seek(offset, kSeekStart, kErrFile)) return false;
    const size_t n = elements_.size();
    const uint64_t chunkRecords = std::max<uint64_t>(chunkBytes_ / kRecordSize, 1);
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
                std::memcpy(rec, tm.GetAddr(), 48);
                const bool present = row.startTick <= t && t <= row.endTick;
                const bool visible = present && node->GetVisibility(t) > 0.0f;
                rec[48] = visible ? 1 : 0;
                if (!visible) hasVisibility = 1;
            }
        }
    };
    // One write call per full chunk, made by the write-behind thread while the next chunk is
    // filled, then the progress report, which may cancel. chunk comes back as the buffer to
    // fill next.
    auto flush = [&](std::vector<uint8_t>& chunk, uint64_t count) {
        const size_t capacity = chunk.size();
        if (!behind.submit(chunk, size_t(count) * kRecordSize)) {
            error_ = kErrFile;
            return false;
        }
        if (chunk.size() < capacity) chunk.resize(capacity);
        if (!reportProgress(uint32_t(n), uint32_t(n))) {
            error_ = kErrCancelled;
            return false;
        }
        return true;
    };
    if (n <= chunkRecords) {
        // Whole samples per chunk, filled element by element: each node is evaluated for
        // every sample of the chunk in a row while it is in the cache. The bytes are those
        // of the sample-by-sample order.
        const int64_t perChunk = int64_t(chunkRecords / n);
        std::vector<uint8_t> chunk(size_t(std::min(perChunk, numSamples)) * n * kRecordSize);
        for (int64_t s0 = 0; s0 < numSamples; s0 += perChunk) {
            const int64_t count = std::min(perChunk, numSamples - s0);
            for (size_t i = 0; i < n; ++i)
                records(i, s0, count, chunk.data() + i * kRecordSize, n * kRecordSize);
            if (!flush(chunk, uint64_t(count) * n)) return false;
        }
        return true;
    }

    // More elements than one chunk holds: records in file order, chunk by chunk.
    uint64_t remaining = uint64_t(n) * uint64_t(numSamples);
    uint64_t capacity = std::min(remaining, chunkRecords);
    std::vector<uint8_t> chunk(size_t(capacity) * kRecordSize);
    uint64_t filled = 0;
    for (int64_t s = 0; s < numSamples; ++s) {
        for (size_t i = 0; i < n; ++i) {
            records(i, s, 1, chunk.data() + filled * kRecordSize, 0);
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
