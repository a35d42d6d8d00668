// Opening a cache: header validation, the element table, base meshes and map channels,
// the combined meshes and the material library.

#include "cachefile/reader.h"

#include "cachefile/cache_names.h"
#include "host/text.h"
#include "host/time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace TesselTools {

using namespace format;

namespace {

constexpr int32_t kNoTime = std::numeric_limits<int32_t>::min();
// Smallest possible element table entry: name length, bounds, three counts.
constexpr int64_t kMinEntrySize = 4 + 24 + 12;
constexpr size_t kReadBlock = size_t(1) << 20;

static_assert(sizeof(Point3) == 12, "vertex arrays are decoded by copying 12-byte records");

int64_t CurrentFileSize(std::FILE* f) {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return size;
}

// Serves the element data from large blocks, so a cache opens with a handful of reads
// however many small fields it has. Every request is checked against the file's end first.
class BlockCursor {
public:
    BlockCursor(tsCacheBase& file, int64_t offset, int64_t fileEnd, size_t firstBlock)
        : file_(file), fileOffset_(offset), fileEnd_(fileEnd), firstBlock_(firstBlock) {}

    int64_t offset() const { return fileOffset_ - int64_t(end_ - pos_); }
    int64_t remaining() const { return fileEnd_ - offset(); }

    // Makes n bytes available at data(); error 3 when the file ends first.
    bool need(size_t n) {
        if (end_ - pos_ >= n) return true;
        if (int64_t(n) > remaining()) {
            file_.setErrorCode(kErrReadPastEOF);
            return false;
        }
        const size_t have = end_ - pos_;
        if (have) std::memmove(buf_.data(), buf_.data() + pos_, have);
        size_t want = std::max(n - have, buf_.empty() ? firstBlock_ : kReadBlock);
        want = size_t(std::min<int64_t>(int64_t(want), fileEnd_ - fileOffset_));
        if (buf_.size() < have + want) buf_.resize(have + want);
        if (!file_.read(buf_.data() + have, 1, want)) return false;
        fileOffset_ += int64_t(want);
        pos_ = 0;
        end_ = have + want;
        return true;
    }
    const uint8_t* take(size_t n) {
        const uint8_t* p = buf_.data() + pos_;
        pos_ += n;
        return p;
    }
    bool i32(int32_t& v) {
        if (!need(4)) return false;
        v = LoadI32(take(4));
        return true;
    }

private:
    tsCacheBase& file_;
    int64_t fileOffset_; // file position of buf_[end_]
    int64_t fileEnd_;
    size_t firstBlock_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, end_ = 0;
};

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
    // the next; files always store exactly 49 bytes per element.
    if (!valid || int64_t(h.sampleBlockSize) < int64_t(h.numNodes) * kRecordSize) {
        error_ = kErrInvalidCache;
        resetToEmpty();
        return false;
    }
    // The transform section must be in the file: this bounds every per-sample allocation.
    const int64_t size = CurrentFileSize(file_);
    const int64_t sectionEnd = int64_t(h.transformDataOffset) + int64_t(h.numSamples) * h.sampleBlockSize;
    if (size < 0 || sectionEnd > size) {
        error_ = size < 0 ? kErrFile : kErrReadPastEOF;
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
    const int64_t fileEnd = CurrentFileSize(file_);
    if (fileEnd < 0) {
        error_ = kErrFile;
        return false;
    }
    const int64_t tableBytesMax = int64_t(h.numNodes) * (kMinEntrySize + (h.version >= 2 ? 1 : 0));
    if (tableBytesMax > fileEnd - kNodeTableOffset) {
        error_ = kErrReadPastEOF;
        return false;
    }
    // One read normally covers the whole table, base meshes and map channels.
    const int64_t dataGuess = std::clamp<int64_t>(int64_t(h.transformDataOffset) - kNodeTableOffset, 1 << 16,
                                                  std::max<int64_t>(fileEnd - kNodeTableOffset, 1));
    BlockCursor in(*this, kNodeTableOffset, fileEnd, size_t(dataGuess));

    auto info = std::make_unique<CacheInfo>();
    info->loadedSamples.SetSize(size_t(h.numSamples));
    info->elements.resize(size_t(h.numNodes));
    const int faceRecord = h.version == 1 ? kFaceRecordV1 : kFaceRecordV2;
    auto invalid = [this] {
        error_ = kErrInvalidCache;
        return false;
    };

    // Element table. The data each entry declares is summed as we go and must fit in what
    // the file still holds, so no count can make us allocate more than the file's size.
    int64_t declared = 0;
    int64_t totalVerts = 0, totalFaces = 0, normalFaces = 0;
    for (ElementInfo& e : info->elements) {
        int32_t nameLength = 0;
        if (!in.i32(nameLength)) return false;
        if (nameLength < 0) return invalid();
        if (!in.need(size_t(nameLength))) return false;
        e.name = FromCStr({reinterpret_cast<const char*>(in.take(size_t(nameLength))), size_t(nameLength)});
        if (!in.need(36)) return false;
        const uint8_t* p = in.take(36);
        e.boundsMin = {LoadF32(p), LoadF32(p + 4), LoadF32(p + 8)};
        e.boundsMax = {LoadF32(p + 12), LoadF32(p + 16), LoadF32(p + 20)};
        e.numVerts = LoadI32(p + 24);
        e.numFaces = LoadI32(p + 28);
        const int32_t numChannels = LoadI32(p + 32);
        if (e.numVerts < 0 || e.numFaces < 0 || numChannels < 0) return invalid();
        if (!in.need(size_t(numChannels) * 8)) return false;
        int64_t bytes = int64_t(e.numVerts) * 12 + int64_t(e.numFaces) * faceRecord;
        for (int32_t c = 0; c < numChannels; ++c) {
            const uint8_t* pair = in.take(8);
            const int32_t channel = LoadI32(pair), numMapVerts = LoadI32(pair + 4);
            if (channel < kMinChannel || channel > kMaxChannel || numMapVerts < 0 ||
                !e.channels.emplace(channel, ElementChannel{numMapVerts, 0}).second)
                return invalid();
            bytes += int64_t(numMapVerts) * 12 + int64_t(e.numFaces) * 12;
        }
        if (h.version >= 2) {
            if (!in.need(1)) return false;
            e.hasSpecifiedNormals = *in.take(1);
            if (e.hasSpecifiedNormals) info->hasSpecifiedNormals = true;
            if (e.hasSpecifiedNormals == 1) normalFaces += e.numFaces;
        }
        declared += bytes;
        if (declared > in.remaining()) {
            error_ = kErrReadPastEOF;
            return false;
        }
        e.vertOffset = int32_t(totalVerts);
        e.faceOffset = int32_t(totalFaces);
        totalVerts += e.numVerts;
        totalFaces += e.numFaces;
        if (totalVerts > std::numeric_limits<int32_t>::max() || totalFaces > std::numeric_limits<int32_t>::max())
            return invalid();
        for (auto& [channel, ec] : e.channels) {
            int32_t& total = info->channelTotals[channel];
            if (int64_t(total) + ec.numMapVerts > std::numeric_limits<int32_t>::max()) return invalid();
            ec.mapVertOffset = total;
            total += ec.numMapVerts;
            info->lowChannel = info->lowChannel == kNoChannel ? channel : std::min(info->lowChannel, channel);
            info->highChannel = std::max(info->highChannel, channel);
        }
    }
    info->totalVerts = int32_t(totalVerts);
    info->totalFaces = int32_t(totalFaces);

    // The combined full mesh, sized from the checked totals; elements are decoded straight into it.
    Mesh& full = fullMesh_;
    full.setNumVerts(info->totalVerts);
    full.setNumFaces(info->totalFaces);
    full.setNumMaps(info->highChannel >= 0 ? info->highChannel + 1 : 0);
    for (const auto& [channel, total] : info->channelTotals) {
        full.setMapSupport(channel, true);
        full.setNumMapVerts(channel, total);
    }
    MeshNormalSpec* normalSet = nullptr;
    if (h.version >= 2 && normalFaces > 0) {
        full.SpecifyNormals();
        normalSet = full.GetSpecifiedNormals();
        normalSet->SetNumFaces(info->totalFaces);
        normalSet->SetNumNormals(int(normalFaces * 3));
    }

    // Base meshes.
    int normalID = 0;
    for (const ElementInfo& e : info->elements) {
        const size_t nv = size_t(e.numVerts), nf = size_t(e.numFaces);
        if (!in.need(nv * 12)) return false;
        if (nv) std::memcpy(static_cast<void*>(&full.verts[size_t(e.vertOffset)]), in.take(nv * 12), nv * 12);
        const bool normals = normalSet && e.hasSpecifiedNormals == 1;
        if (!in.need(nf * size_t(faceRecord))) return false;
        const uint8_t* r = in.take(nf * size_t(faceRecord));
        for (size_t j = 0; j < nf; ++j, r += faceRecord) {
            const size_t f = size_t(e.faceOffset) + j;
            Face& face = full.faces[f];
            face.smGroup = LoadU32(r + 2);
            face.flags = (DWORD(LoadU16(r)) << FACE_MATID_SHIFT) | (r[6] & EDGE_ALL);
            if (r[7]) full.faceSel.Set(f);
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = LoadU32(r + 8 + 4 * k);
                if (v >= uint32_t(e.numVerts)) return invalid();
                face.v[k] = v + uint32_t(e.vertOffset);
            }
            if (normals) {
                for (int k = 0; k < 3; ++k, ++normalID) {
                    const uint8_t* n = r + 20 + 12 * k;
                    normalSet->Normal(normalID) = {LoadF32(n), LoadF32(n + 4), LoadF32(n + 8)};
                    normalSet->SetNormalExplicit(normalID, true);
                    normalSet->Face(int(f)).SetNormalID(k, normalID);
                    normalSet->Face(int(f)).SetSpecified(k, true);
                }
            }
        }
    }

    // Map channels: per channel, per element that lists it. Map face i belongs to face i.
    for (const auto& entry : info->channelTotals) {
        const int channel = entry.first;
        MeshMap& map = full.Map(channel);
        for (const ElementInfo& e : info->elements) {
            const auto it = e.channels.find(channel);
            if (it == e.channels.end()) continue;
            const ElementChannel& ec = it->second;
            const size_t nmv = size_t(ec.numMapVerts), nf = size_t(e.numFaces);
            if (!in.need(nmv * 12)) return false;
            if (nmv)
                std::memcpy(static_cast<void*>(&map.tv[size_t(ec.mapVertOffset)]), in.take(nmv * 12), nmv * 12);
            if (!in.need(nf * 12)) return false;
            const uint8_t* p = in.take(nf * 12);
            for (size_t j = 0; j < nf; ++j, p += 12) {
                TVFace& tf = map.tf[size_t(e.faceOffset) + j];
                for (int k = 0; k < 3; ++k) {
                    const uint32_t t = LoadU32(p + 4 * k);
                    if (t >= uint32_t(nmv)) return invalid();
                    tf.t[k] = t + uint32_t(ec.mapVertOffset);
                }
            }
        }
    }
    if (normalSet) normalSet->CheckNormals(full);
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
