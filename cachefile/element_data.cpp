/*
 * Writes the element part of a cache on a thread of its own while the caller's thread runs the
 * progress callback. The stream is a zeroed header area, the table entries, each element's
 * vertices and faces, and then the map data channel by channel. MeasureElementData adds up the
 * same record sizes beforehand, so a change to the layout has to be made in both places. start()
 * launches the thread and finish() takes its reports through relay() until it ends. The mutex
 * guards the reports and the outcome passing between the threads, and stop_ tells the writing
 * thread to give up.
 */
#include "cachefile/element_data.h"

#include "cachefile/cache_error.h"
#include "cachefile/format.h"
#include "cachefile/write_behind.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <type_traits>

namespace TesselTools {

using namespace format;

namespace {

static_assert(sizeof(Point3) == 12 && std::is_trivially_copyable_v<Point3>,
              "vertex arrays are written by copying 12-byte records");
static_assert(sizeof(TVFace) == MapFace::kBytes && std::is_trivially_copyable_v<TVFace>,
              "map faces are written by copying them as MapFace records: three 32-bit indices");

constexpr size_t kBlockBytes = size_t(1) << 20;

// Gathers the many small fields of the element data and hands them to the file in large
// blocks; the bytes are exactly those of writing field by field. A failed write sticks, so
// callers check ok() once per element rather than after every field.
class BlockWriter {
public:
    BlockWriter(WriteBehind& out, size_t lane, std::FILE* file) : out_(out), lane_(lane), file_(file) {
        buf_.reserve(kBlockBytes);
    }

    // Room for n bytes (n at most one block), to be filled by the caller.
    uint8_t* reserve(size_t n) {
        // flush() resets pos_ even when the write failed, so the caller gets room for n bytes
        // either way. The pointer holds only until the next call that may flush.
        if (buf_.size() - pos_ < n) flush();
        uint8_t* p = buf_.data() + pos_;
        pos_ += n;
        return p;
    }
    void bytes(const void* src, size_t n) {
        const auto* from = static_cast<const uint8_t*>(src);
        // Data larger than the room left is split across blocks: with 100 bytes free, 250 bytes go
        // in as 100 and then 150 at the start of the next block.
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
    // n bytes made by encode(uint8_t*), in the block unless they are more than a block.
    template <class Encode> void record(size_t n, const Encode& encode) {
        if (n <= kBlockBytes) {
            encode(reserve(n));
            return;
        }
        std::vector<uint8_t> large(n);
        encode(large.data());
        bytes(large.data(), n);
    }

    bool flush() {
        // After one failure nothing more is submitted, yet handed_ keeps counting, so it is a true
        // length only while ok_ holds.
        if (pos_ && ok_) ok_ = out_.submit(lane_, file_, buf_, pos_);
        buf_.reserve(kBlockBytes); // the buffer handed back is the one written before, or none yet
        handed_ += pos_;
        pos_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }
    uint64_t handed() const { return handed_; }

private:
    WriteBehind& out_;
    const size_t lane_;
    std::FILE* file_;
    uint64_t handed_ = 0;
    WriteBuffer buf_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Progress is reported in 32 bits: 5,000,000,000 becomes 4,294,967,295. Applied to done and total
// alike, the limit never lifts done above a total it had not passed.
uint32_t ProgressValue(uint64_t v) {
    return uint32_t(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

bool HasNormals(const Mesh& m) {
    const MeshNormalSpec* normalSet = m.GetSpecifiedNormals();
    return normalSet && normalSet->GetNumFaces() > 0;
}

// The table entry of an element with mesh m; pairs is scratch for its channel pairs.
void WriteEntry(BlockWriter& out, const Mesh& m, const std::string& name, const std::vector<int>& channels,
                int32_t version, std::vector<ChannelPair>& pairs) {
    ElementEntry entry;
    entry.name = name;
    const Box3 bounds = m.getBoundingBox();
    std::memcpy(entry.boundsMin, &bounds.pmin, 12);
    std::memcpy(entry.boundsMax, &bounds.pmax, 12);
    entry.numVerts = m.getNumVerts();
    entry.numFaces = m.getNumFaces();
    pairs.clear();
    for (const int c : channels) {
        // The entry gets one pair per listed channel, so each element must support every channel
        // in the list.
        assert(m.mapSupport(c));
        pairs.push_back({c, m.getNumMapVerts(c)});
    }
    entry.channels = pairs;
    entry.hasSpecifiedNormals = HasNormals(m) ? 1 : 0;
    out.record(size_t(ElementEntry::Bytes(name.size(), pairs.size(), version)),
               [&](uint8_t* b) { entry.Encode(b, version); });
}

// Element e's face records, its material IDs moved by its material offset.
void WriteFaces(BlockWriter& out, const WriterElement& e, int32_t version) {
    const Mesh& m = *e.mesh;
    const size_t faceRecord = size_t(FaceRecord::Bytes(version));
    const MeshNormalSpec* normalSet = version >= 2 && HasNormals(m) ? m.GetSpecifiedNormals() : nullptr;
    for (size_t j = 0; j < m.faces.size(); ++j) {
        const Face& f = m.faces[j];
        FaceRecord rec;
        // An ID of 2 with an offset of 10 is stored as 12; the record keeps only the low 16 bits
        // of the sum.
        rec.matID = uint16_t(int32_t(f.getMatID()) + e.matOffset);
        rec.smGroup = f.smGroup;
        rec.edges = uint8_t(f.flags & EDGE_ALL);
        rec.selected = m.faceSel[j] ? 1 : 0;
        for (int k = 0; k < 3; ++k)
            rec.v[k] = f.v[k];
        float normals[9];
        if (normalSet) {
            for (int k = 0; k < 3; ++k) {
                const Point3 normal = normalSet->GetNormal(int(j), k);
                std::memcpy(normals + 3 * k, &normal, 12);
            }
        }
        rec.Encode(out.reserve(faceRecord), version, normalSet ? normals : nullptr);
    }
}

} // namespace

ElementLayout MeasureElementData(const ElementData& data, int64_t transformBytes) {
    // The two sums stay apart because progress counts mesh, channel and transform bytes but not
    // the table, while the end offset counts the header area and table but not the transforms.
    uint64_t table = 0, after = 0;
    for (size_t i = 0; i < data.elements->size(); ++i) {
        const Mesh& m = *(*data.elements)[i].mesh;
        table += ElementEntry::Bytes(data.names[i].size(), data.channels.size(), data.version);
        after += BaseMeshBytes(uint64_t(m.getNumVerts()), uint64_t(m.getNumFaces()), data.version);
        for (const int c : data.channels)
            after += ChannelBytes(uint64_t(m.getNumMapVerts(c)), uint64_t(m.getNumFaces()));
    }
    const uint64_t end = kHeaderArea + table + after;
    return {int64_t(std::min<uint64_t>(end, uint64_t(std::numeric_limits<int64_t>::max()))),
            after + uint64_t(transformBytes)};
}

ElementDataWriter::ElementDataWriter(const ElementData& data, uint64_t progressTotal, WriteBehind& out,
                                     size_t lane, std::FILE* file)
    : data_(data), progressTotal_(progressTotal), out_(out), lane_(lane), file_(file) {}

// The join is needed after a cancel or an early return too, since destroying a joinable
// std::thread ends the program; stop_ makes the thread leave at its next check.
ElementDataWriter::~ElementDataWriter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ElementDataWriter::start() {
    thread_ = std::thread([this] { run(); });
}

// Takes the waiting reports under the lock but calls report without it, so a slow callback does
// not block the writing thread in push(). A refusal sets stop_ and drops the reports not yet
// passed on.
bool ElementDataWriter::relay(const Report& report, bool& finished) {
    std::vector<Progress> made;
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        made.swap(reports_);
        ended = ended_;
    }
    for (const Progress& p : made) {
        if (!report(p.done, p.total)) {
            stop_ = true;
            finished = false;
            return false;
        }
    }
    finished = ended; // reports made before the end were taken with it
    return true;
}

// Needs start() first, or the wait has nothing to wake it. True means only that the thread has
// ended, not that the write succeeded: error_ holds that. False means the callback cancelled; the
// thread may still be running then and is joined by the destructor.
bool ElementDataWriter::finish(const Report& report) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return ended_ || !reports_.empty(); });
        }
        bool finished = false;
        if (!relay(report, finished)) return false;
        if (finished) break;
    }
    thread_.join();
    return true;
}

// Queues a report for the caller's thread and returns false once a stop was asked for, which is
// how a cancel reaches the write loops.
bool ElementDataWriter::push(uint32_t done, uint32_t total) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back({done, total});
    }
    changed_.notify_one();
    return !stop_;
}

void ElementDataWriter::run() {
    int error = kErrNone;
    int64_t end = -1;
    try {
        if (!write(end)) error = stop_ ? kErrCancelled : kErrFile;
    } catch (...) {
        error = kErrException; // bad_alloc
    }
    {
        // The outcome and ended_ change under one lock, so whoever sees ended_ there also sees the
        // final error_ and end_. end_ is -1 unless write() completed.
        std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = error;
        end_ = end;
    }
    changed_.notify_one();
}

bool ElementDataWriter::write(int64_t& end) {
    const std::vector<WriterElement>& elements = *data_.elements;
    const std::vector<int>& channels = data_.channels;
    const size_t faceRecord = size_t(FaceRecord::Bytes(data_.version));
    const uint32_t n = uint32_t(elements.size());
    BlockWriter out(out_, lane_, file_);
    out.zeros(kHeaderArea);

    std::vector<ChannelPair> pairs;
    for (size_t i = 0; i < elements.size(); ++i)
        WriteEntry(out, *elements[i].mesh, data_.names[i], channels, data_.version, pairs);
    if (!out.ok() || stop_) return false;

    // Grows through both loops, but the first one reports elements (i of n) and only the second
    // reports these bytes, so the callback sees the unit change in between.
    uint64_t done = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const WriterElement& e = elements[i];
        const Mesh& m = *e.mesh;
        out.bytes(m.verts.data(), m.verts.size() * kPointBytes);
        WriteFaces(out, e, data_.version);
        done += m.verts.size() * kPointBytes + m.faces.size() * faceRecord;
        if (!out.ok() || !push(i, n)) return false;
    }

    // Per channel, every element that has it.
    for (const int c : channels) {
        for (const WriterElement& e : elements) {
            const Mesh& m = *e.mesh;
            if (m.mapSupport(c)) {
                const MeshMap& map = m.Map(c);
                out.bytes(map.tv.data(), map.tv.size() * kPointBytes);
                const size_t nf = m.faces.size();
                // A map face per face; a channel short of faces is padded with (0, 0, 0).
                const size_t have = std::min(nf, map.tf.size());
                out.bytes(map.tf.data(), have * MapFace::kBytes);
                if (have < nf) out.zeros((nf - have) * MapFace::kBytes);
                done += ChannelBytes(map.tv.size(), nf);
            }
            if (!out.ok() || !push(ProgressValue(done), ProgressValue(progressTotal_))) return false;
        }
    }
    // Without this the last, partly filled block would stay in memory. handed_ then counts every
    // byte from the start of the header area.
    if (!out.flush()) return false;
    end = int64_t(out.handed());
    return true;
}

} // namespace TesselTools
