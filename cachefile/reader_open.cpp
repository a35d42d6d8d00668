// Opening a cache: header validation, the element table, base meshes and map channels,
// the combined meshes and the material library.

#include "cachefile/reader.h"

#include "cachefile/cache_names.h"
#include "host/text.h"
#include "host/time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <new>

namespace TesselTools {

using namespace format;

namespace {

constexpr int32_t kNoTime = std::numeric_limits<int32_t>::min();
// The element data is read through a window of this size (larger only for a single field
// that does not fit), so opening holds the decoded meshes and a few megabytes, never a
// second copy of the file.
constexpr size_t kReadBlock = size_t(8) << 20;

static_assert(sizeof(Point3) == kPointBytes, "vertex arrays are decoded by copying 12-byte records");

// Serves the element data from large blocks, so a cache opens with a handful of reads
// however many small fields it has. Every request is checked against the file's end first.
class BlockCursor {
public:
    BlockCursor(tsCacheBase& file, int64_t offset, int64_t fileEnd, size_t firstBlock)
        : file_(file), fileOffset_(offset), fileEnd_(fileEnd), firstBlock_(firstBlock) {}

    int64_t offset() const { return fileOffset_ - int64_t(end_ - pos_); }
    int64_t remaining() const { return fileEnd_ - offset(); }

    // Makes n bytes available at peek(); error 3 when the file ends first.
    bool need(size_t n) {
        if (end_ - pos_ >= n) return true;
        if (int64_t(n) > remaining()) return fail(kErrReadPastEOF);
        const size_t have = end_ - pos_;
        size_t want = std::max(n - have, size_ == 0 ? firstBlock_ : kReadBlock);
        want = size_t(std::min<int64_t>(int64_t(want), fileEnd_ - fileOffset_));
        if (size_ < have + want) {
            // Not zero-filled: the read writes every byte that is used.
            auto grown = std::make_unique_for_overwrite<uint8_t[]>(have + want);
            if (have) std::memcpy(grown.get(), buf_.get() + pos_, have);
            buf_ = std::move(grown);
            size_ = have + want;
        } else if (have) {
            std::memmove(buf_.get(), buf_.get() + pos_, have);
        }
        if (!file_.read(buf_.get() + have, 1, want)) return false;
        fileOffset_ += int64_t(want);
        pos_ = 0;
        end_ = have + want;
        return true;
    }
    // The bytes made available by need(), valid until the next need().
    const uint8_t* peek() const { return buf_.get() + pos_; }
    const uint8_t* take(size_t n) {
        const uint8_t* p = buf_.get() + pos_;
        pos_ += n;
        return p;
    }
    // Leaves code with the file.
    bool fail(int code) {
        file_.setErrorCode(code);
        return false;
    }
    bool invalid() { return fail(kErrInvalidCache); }

private:
    tsCacheBase& file_;
    int64_t fileOffset_; // file position of buf_[end_]
    int64_t fileEnd_;
    size_t firstBlock_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t size_ = 0, pos_ = 0, end_ = 0;
};

// One element table entry into e, with the bytes of base mesh and map channels it declares.
bool ReadEntry(BlockCursor& in, int version, ElementInfo& e, std::vector<ChannelPair>& pairs,
               int64_t& bytes) {
    if (!in.need(4)) return false;
    const int32_t nameLength = ElementEntry::DecodeNameLength(in.peek());
    if (nameLength < 0) return in.invalid();
    if (!in.need(size_t(ElementEntry::HeadBytes(uint64_t(nameLength))))) return false;
    ElementEntry entry = ElementEntry::DecodeHead(in.peek());
    if (entry.numVerts < 0 || entry.numFaces < 0 || entry.numChannels < 0) return in.invalid();
    const uint64_t entryBytes =
        ElementEntry::Bytes(uint64_t(nameLength), uint64_t(entry.numChannels), version);
    if (!in.need(size_t(entryBytes))) return false;
    entry = ElementEntry::DecodeHead(in.peek()); // need() may have moved the bytes
    entry.DecodeTail(in.peek(), version, pairs);
    e.name = FromCStr(entry.name);
    e.boundsMin = {entry.boundsMin[0], entry.boundsMin[1], entry.boundsMin[2]};
    e.boundsMax = {entry.boundsMax[0], entry.boundsMax[1], entry.boundsMax[2]};
    e.numVerts = entry.numVerts;
    e.numFaces = entry.numFaces;
    e.hasSpecifiedNormals = entry.hasSpecifiedNormals;
    bytes = int64_t(BaseMeshBytes(uint64_t(e.numVerts), uint64_t(e.numFaces), version));
    for (const ChannelPair& c : entry.channels) {
        if (c.channel < kMinChannel || c.channel > kMaxChannel || c.numMapVerts < 0 ||
            !e.channels.emplace(c.channel, ElementChannel{c.numMapVerts, 0}).second)
            return in.invalid();
        bytes += int64_t(ChannelBytes(uint64_t(c.numMapVerts), uint64_t(e.numFaces)));
    }
    in.take(size_t(entryBytes));
    return true;
}

// Places e after the elements before it in the combined mesh and its channels.
bool PlaceElement(CacheInfo& info, ElementInfo& e) {
    e.vertOffset = info.totalVerts;
    e.faceOffset = info.totalFaces;
    if (int64_t(info.totalVerts) + e.numVerts > std::numeric_limits<int32_t>::max() ||
        int64_t(info.totalFaces) + e.numFaces > std::numeric_limits<int32_t>::max())
        return false;
    info.totalVerts += e.numVerts;
    info.totalFaces += e.numFaces;
    for (auto& [channel, ec] : e.channels) {
        int32_t& total = info.channelTotals[channel];
        if (int64_t(total) + ec.numMapVerts > std::numeric_limits<int32_t>::max()) return false;
        ec.mapVertOffset = total;
        total += ec.numMapVerts;
        info.lowChannel = info.lowChannel == kNoChannel ? channel : std::min(info.lowChannel, channel);
        info.highChannel = std::max(info.highChannel, channel);
    }
    return true;
}

// The element table. The data each entry declares is summed as we go and must fit in what
// the file still holds, so no count can make us allocate more than the file's size.
bool ReadElementTable(BlockCursor& in, int version, CacheInfo& info, int64_t& normalFaces) {
    int64_t declared = 0;
    std::vector<ChannelPair> pairs;
    for (ElementInfo& e : info.elements) {
        int64_t bytes = 0;
        if (!ReadEntry(in, version, e, pairs, bytes)) return false;
        if (e.hasSpecifiedNormals) info.hasSpecifiedNormals = true;
        if (e.hasSpecifiedNormals == 1) normalFaces += e.numFaces;
        declared += bytes;
        if (declared > in.remaining()) return in.fail(kErrReadPastEOF);
        if (!PlaceElement(info, e)) return in.invalid();
    }
    return true;
}

// Sizes the combined full mesh from the checked totals, for the elements to be decoded
// straight into it; the normal set when normalFaces of them carry explicit normals.
MeshNormalSpec* SizeFullMesh(Mesh& full, const CacheInfo& info, int64_t normalFaces) {
    full.setNumVerts(info.totalVerts);
    full.setNumFaces(info.totalFaces);
    full.setNumMaps(info.highChannel >= 0 ? info.highChannel + 1 : 0);
    for (const auto& [channel, total] : info.channelTotals) {
        full.setMapSupport(channel, true);
        full.setNumMapVerts(channel, total);
    }
    if (normalFaces == 0) return nullptr;
    full.SpecifyNormals();
    MeshNormalSpec* normalSet = full.GetSpecifiedNormals();
    normalSet->SetNumFaces(info.totalFaces);
    normalSet->SetNumNormals(int(normalFaces * 3));
    return normalSet;
}

// Element e's vertices and face records; its corner normals go to normalSet from normalID on.
bool ReadBaseMesh(BlockCursor& in, const ElementInfo& e, int version, Mesh& full, MeshNormalSpec* normalSet,
                  int& normalID) {
    const size_t nv = size_t(e.numVerts), nf = size_t(e.numFaces),
                 faceRecord = size_t(FaceRecord::Bytes(version));
    if (!in.need(nv * kPointBytes)) return false;
    if (nv)
        std::memcpy(static_cast<void*>(&full.verts[size_t(e.vertOffset)]), in.take(nv * kPointBytes),
                    nv * kPointBytes);
    const bool normals = normalSet && e.hasSpecifiedNormals == 1;
    if (!in.need(nf * faceRecord)) return false;
    const uint8_t* r = in.take(nf * faceRecord);
    for (size_t j = 0; j < nf; ++j, r += faceRecord) {
        const FaceRecord rec = FaceRecord::Decode(r);
        const size_t f = size_t(e.faceOffset) + j;
        Face& face = full.faces[f];
        face.smGroup = rec.smGroup;
        face.flags = (DWORD(rec.matID) << FACE_MATID_SHIFT) | (rec.edges & EDGE_ALL);
        if (rec.selected) full.faceSel.Set(f);
        if (rec.v[0] >= uint32_t(e.numVerts) || rec.v[1] >= uint32_t(e.numVerts) ||
            rec.v[2] >= uint32_t(e.numVerts))
            return in.invalid();
        for (int k = 0; k < 3; ++k)
            face.v[k] = rec.v[k] + uint32_t(e.vertOffset);
        if (!normals) continue;
        for (int k = 0; k < 3; ++k, ++normalID) {
            float n[3];
            FaceRecord::DecodeNormal(r, k, n);
            normalSet->Normal(normalID) = {n[0], n[1], n[2]};
            normalSet->SetNormalExplicit(normalID, true);
            normalSet->Face(int(f)).SetNormalID(k, normalID);
            normalSet->Face(int(f)).SetSpecified(k, true);
        }
    }
    return true;
}

// One channel of the map channel section: per element that lists it, its map vertices and
// one map face per face.
bool ReadChannel(BlockCursor& in, const CacheInfo& info, int channel, MeshMap& map) {
    for (const ElementInfo& e : info.elements) {
        const auto it = e.channels.find(channel);
        if (it == e.channels.end()) continue;
        const ElementChannel& ec = it->second;
        const size_t nmv = size_t(ec.numMapVerts), nf = size_t(e.numFaces);
        if (!in.need(nmv * kPointBytes)) return false;
        if (nmv)
            std::memcpy(static_cast<void*>(&map.tv[size_t(ec.mapVertOffset)]), in.take(nmv * kPointBytes),
                        nmv * kPointBytes);
        if (!in.need(nf * MapFace::kBytes)) return false;
        const uint8_t* p = in.take(nf * MapFace::kBytes);
        for (size_t j = 0; j < nf; ++j, p += MapFace::kBytes) {
            const MapFace mf = MapFace::Decode(p);
            TVFace& tf = map.tf[size_t(e.faceOffset) + j];
            for (int k = 0; k < 3; ++k) {
                if (mf.t[k] >= uint32_t(nmv)) return in.invalid();
                tf.t[k] = mf.t[k] + uint32_t(ec.mapVertOffset);
            }
        }
    }
    return true;
}

// Box corner triples and smoothing groups, two faces per side.
constexpr DWORD kBoxFaces[12][4] = {{0, 2, 3, 2},  {3, 1, 0, 2},  {4, 5, 7, 4},  {7, 6, 4, 4},
                                    {0, 1, 5, 8},  {5, 4, 0, 8},  {1, 3, 7, 16}, {7, 5, 1, 16},
                                    {3, 2, 6, 32}, {6, 7, 3, 32}, {2, 0, 4, 64}, {4, 6, 2, 64}};
constexpr DWORD kBoxFaceFlags = EDGE_A | EDGE_B | FACE_FLAG_BIT6;

void WriteBox(Mesh& m, int vertOffset, int faceOffset, const Point3& mn, const Point3& mx, MtlID matID) {
    for (int k = 0; k < 8; ++k)
        m.verts[size_t(vertOffset + k)] = {(k & 1) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 4) ? mx.z : mn.z};
    for (int f = 0; f < 12; ++f) {
        Face& face = m.faces[size_t(faceOffset + f)];
        face.setVerts(kBoxFaces[f][0] + DWORD(vertOffset), kBoxFaces[f][1] + DWORD(vertOffset),
                      kBoxFaces[f][2] + DWORD(vertOffset));
        face.smGroup = kBoxFaces[f][3];
        face.flags = (DWORD(matID) << FACE_MATID_SHIFT) | kBoxFaceFlags;
    }
}

} // namespace

tsCacheReader::tsCacheReader(std::filesystem::path path) : tsCacheBase(std::move(path)) {
    mtlLib_ = std::make_unique<MtlBaseLib>();
    reload();
}

tsCacheReader::~tsCacheReader() = default;

void tsCacheReader::resetToEmpty() {
    deform_ = DeformIndex{};
    deformTried_ = false;
    deformDataOffset_ = 0;
    header_.reset();
    fullMesh_.FreeAll();
    boxMesh_.FreeAll();
    elementMeshes_.clear();
    elementBoxes_.clear();
    info_.reset();
    sampleBlocks_.clear();
    sampleBlocks_.shrink_to_fit();
    spareBlocks_.clear();
    aheadBlock_.reset();
    spareDecompositions_.clear();
    vertexStarts_.clear();
    faceStarts_.clear();
    decompositionUse_.clear();
    start_ = end_ = kNoTime;
    step_ = version_ = 0;
    close();
}

void tsCacheReader::reload() {
    resetToEmpty();
    error_ = kErrNone;
    opened_.reset(); // the file this open finds is the one every later read must find
    if (!open()) return;
    try {
        if (readHeader()) {
            if (readElements()) {
                buildBoxMesh();
                loadMaterialLibrary();
            } else {
                resetToEmpty();
            }
        }
    } catch (...) {
        // bad_alloc or anything else inside the mesh building
        error_ = kErrException;
        resetToEmpty();
    }
    if (!keepFileOpen_) close();
}

bool tsCacheReader::readHeader() {
    uint8_t raw[kHeaderSize];
    if (!seek(0, kSeekStart, kErrInvalidCache) || !read(raw, kHeaderSize, 1)) {
        resetToEmpty();
        return false;
    }
    const Header h = Header::Decode(raw);
    // The acceptance tests, in the order the format defines them.
    const bool valid = std::memcmp(h.magic, kMagic, 7) == 0 && h.version >= 1 && h.version <= 3 &&
                       h.start <= h.end && h.step >= 1 && h.frameRate >= 1 && h.numNodes >= 0 &&
                       h.numSamples >= 0 && h.sampleBlockSize >= 1 && h.nodeTableOffset == kNodeTableOffset &&
                       h.transformDataOffset > kNodeTableOffset;
    // A sample block must hold the records of every element, or reading one would run into
    // the next; files always store exactly one record per element.
    if (!valid || int64_t(h.sampleBlockSize) < int64_t(h.numNodes) * TransformRecord::kBytes) {
        error_ = kErrInvalidCache;
        resetToEmpty();
        return false;
    }
    // The transform section must be in the file: this bounds every per-sample allocation.
    const int64_t sectionEnd = int64_t(h.transformDataOffset) + int64_t(h.numSamples) * h.sampleBlockSize;
    if (sectionEnd > opened_->size) {
        error_ = kErrReadPastEOF;
        resetToEmpty();
        return false;
    }
    header_ = h;
    version_ = h.version;
    start_ = h.start;
    end_ = h.end;
    step_ = h.step;
    return true;
}

bool tsCacheReader::readElements() {
    const Header& h = *header_;
    if (!seek(kNodeTableOffset, kSeekStart, kErrFile)) return false;
    // The size of the file as this load opened it.
    const int64_t fileEnd = opened_->size;
    const int64_t tableBytesMin = int64_t(h.numNodes) * int64_t(ElementEntry::Bytes(0, 0, h.version));
    if (tableBytesMin > fileEnd - kNodeTableOffset) {
        error_ = kErrReadPastEOF;
        return false;
    }
    // One read covers the table, base meshes and map channels of a small cache; a large one
    // is read window by window.
    const int64_t dataGuess = std::clamp<int64_t>(int64_t(h.transformDataOffset) - kNodeTableOffset, 1 << 16,
                                                  std::max<int64_t>(fileEnd - kNodeTableOffset, 1));
    BlockCursor in(*this, kNodeTableOffset, fileEnd, size_t(std::min<int64_t>(dataGuess, int64_t(kReadBlock))));

    auto info = std::make_unique<CacheInfo>();
    info->loadedSamples.SetSize(size_t(h.numSamples));
    info->elements.resize(size_t(h.numNodes));
    int64_t normalFaces = 0;
    if (!ReadElementTable(in, h.version, *info, normalFaces)) return false;
    MeshNormalSpec* normalSet = SizeFullMesh(fullMesh_, *info, h.version >= 2 ? normalFaces : 0);
    int normalID = 0;
    for (const ElementInfo& e : info->elements)
        if (!ReadBaseMesh(in, e, h.version, fullMesh_, normalSet, normalID)) return false;
    for (const auto& entry : info->channelTotals)
        if (!ReadChannel(in, *info, entry.first, fullMesh_.Map(entry.first))) return false;
    if (normalSet) normalSet->CheckNormals(fullMesh_);
    vertexStarts_.clear();
    faceStarts_.clear();
    for (const ElementInfo& e : info->elements) {
        vertexStarts_.push_back(e.vertOffset);
        faceStarts_.push_back(e.faceOffset);
    }
    vertexStarts_.push_back(info->totalVerts);
    faceStarts_.push_back(info->totalFaces);
    info_ = std::move(info);
    sampleBlocks_.resize(size_t(h.numSamples));
    elementMeshes_.resize(size_t(h.numNodes));
    elementBoxes_.resize(size_t(h.numNodes));
    return true;
}

void tsCacheReader::buildBoxMesh() {
    const int n = int(info_->elements.size());
    // The combined box carries each element's first material ID.
    boxMesh_.setNumVerts(8 * n);
    boxMesh_.setNumFaces(12 * n);
    for (int i = 0; i < n; ++i) {
        const ElementInfo& e = info_->elements[size_t(i)];
        WriteBox(boxMesh_, 8 * i, 12 * i, e.boundsMin, e.boundsMax, e.numFaces ? elementMatID(i, 0) : 0);
    }
}

MtlID tsCacheReader::elementMatID(int n, int j) const {
    return fullMesh_.faces[size_t(element(n).faceOffset + j)].getMatID();
}

const Mesh& tsCacheReader::elementBox(int n) const {
    std::unique_ptr<Mesh>& box = elementBoxes_[size_t(n)];
    if (!box) {
        box = std::make_unique<Mesh>();
        box->setNumVerts(8);
        box->setNumFaces(12);
        WriteBox(*box, 0, 0, element(n).boundsMin, element(n).boundsMax, 0);
    }
    return *box;
}

// The same construction as the combined mesh for one element: its own vertex numbering,
// its channels only, explicit normals when it has them.
const Mesh& tsCacheReader::elementMesh(int n) const {
    std::unique_ptr<Mesh>& own = elementMeshes_[size_t(n)];
    if (own) return *own;
    const ElementInfo& e = element(n);
    auto m = std::make_unique<Mesh>();
    const size_t vo = size_t(e.vertOffset), fo = size_t(e.faceOffset), nf = size_t(e.numFaces);
    m->verts.assign(fullMesh_.verts.begin() + long(vo), fullMesh_.verts.begin() + long(vo) + e.numVerts);
    m->setNumMaps(e.channels.empty() ? 0 : std::max(e.channels.rbegin()->first + 1, 0));
    m->setNumFaces(e.numFaces);
    for (size_t j = 0; j < nf; ++j) {
        Face face = fullMesh_.faces[fo + j];
        for (DWORD& v : face.v) v -= DWORD(vo);
        m->faces[j] = face;
        if (fullMesh_.faceSel[fo + j]) m->faceSel.Set(j);
    }
    for (const auto& [channel, ec] : e.channels) {
        const MeshMap& src = fullMesh_.Map(channel);
        m->setMapSupport(channel, true);
        MeshMap& dst = m->Map(channel);
        dst.tv.assign(src.tv.begin() + ec.mapVertOffset, src.tv.begin() + ec.mapVertOffset + ec.numMapVerts);
        for (size_t j = 0; j < nf; ++j) {
            const TVFace& t = src.tf[fo + j];
            dst.tf[j].setTVerts(t.t[0] - DWORD(ec.mapVertOffset), t.t[1] - DWORD(ec.mapVertOffset),
                                t.t[2] - DWORD(ec.mapVertOffset));
        }
    }
    if (e.hasSpecifiedNormals == 1 && fullMesh_.GetSpecifiedNormals()) {
        const MeshNormalSpec& src = *fullMesh_.GetSpecifiedNormals();
        m->SpecifyNormals();
        MeshNormalSpec& normalSet = *m->GetSpecifiedNormals();
        normalSet.SetNumFaces(e.numFaces);
        normalSet.SetNumNormals(e.numFaces * 3);
        for (int j = 0; j < e.numFaces; ++j) {
            for (int k = 0; k < 3; ++k) {
                const int id = 3 * j + k;
                normalSet.Normal(id) = src.GetNormal(int(fo) + j, k);
                normalSet.SetNormalExplicit(id, true);
                normalSet.Face(j).SetNormalID(k, id);
                normalSet.Face(j).SetSpecified(k, true);
            }
        }
        normalSet.CheckNormals(*m);
    }
    own = std::move(m);
    return *own;
}

std::filesystem::path tsCacheReader::MaterialLibraryPath(const std::filesystem::path& cachePath) {
    return MaterialLibraryPathFor(cachePath);
}

void tsCacheReader::loadMaterialLibrary() {
    mtlLib_ = std::make_unique<MtlBaseLib>();
    const std::filesystem::path lib = MaterialLibraryPath(path_);
    std::error_code ec;
    // A missing or unreadable library is no error: the cache then has no material.
    if (std::filesystem::is_regular_file(lib, ec)) LoadMaterialLib(lib, *mtlLib_);
}

std::shared_ptr<Mtl> tsCacheReader::firstMaterial() const {
    for (int i = 0; i < mtlLib_->Count(); ++i) {
        const std::shared_ptr<MtlBase>& m = (*mtlLib_)[i];
        if (m && m->SuperClassID() == MATERIAL_CLASS_ID) return std::static_pointer_cast<Mtl>(m);
    }
    return nullptr;
}

int64_t tsCacheReader::baseDataSize() const {
    if (!isLoaded() || header_->numSamples <= 0) return 0;
    return int64_t(header_->transformDataOffset) - header_->nodeTableOffset;
}

int64_t tsCacheReader::sampleDataSize() const {
    return isLoaded() ? fileSize_ - header_->transformDataOffset : 0;
}

int32_t tsCacheReader::numFrames() const {
    if (!isLoaded() || header_->numSamples <= 0) return 0;
    // Frame rates above the tick rate would make a frame shorter than a tick; count one tick.
    const int32_t tpf = std::max(TIME_TICKSPERSEC / header_->frameRate, 1);
    const float frames =
        std::floor(float(header_->step) / float(tpf) * float(header_->numSamples) + 0.5f);
    return frames >= float(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                : int32_t(frames);
}

bool tsCacheReader::elementNames(std::vector<std::wstring>& names) const {
    if (!isLoaded()) return false;
    names.clear();
    for (const ElementInfo& e : info_->elements) names.push_back(e.name);
    return true;
}

bool tsCacheReader::elementNamesMatching(std::wstring_view pattern, std::map<int, std::wstring>& out) const {
    if (!isLoaded()) return false;
    out.clear();
    for (size_t i = 0; i < info_->elements.size(); ++i)
        if (MatchPattern(info_->elements[i].name, pattern)) out.emplace(int(i), info_->elements[i].name);
    return true;
}

} // namespace TesselTools
