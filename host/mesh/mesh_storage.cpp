// Saving and loading a mesh with the scene.
//
// Chunks: 0x0001 vertices: count (u32), points. 0x0002 faces: count (u32), then per face
// three vertex indices, the smoothing groups and the flag word (u32 each). 0x0003 the face
// selection (bit array). 0x0004 map channels: the number of regular channels (u32, at most
// 100), then one chunk 0x0005 per used channel: channel (i32, -2 up), map vertex count and
// points, map face count and three indices (u32) per map face. 0x0006 explicit normals:
// normal count and points, the explicit flags (bit array), normal face count and per face
// three normal IDs (i32) and the specified corners (u8, bits 0 to 2).

#include "host/mesh/mesh.h"

#include "host/storage/storage.h"

#include <string>

namespace {

constexpr USHORT kVertsChunk = 0x0001;
constexpr USHORT kFacesChunk = 0x0002;
constexpr USHORT kFaceSelChunk = 0x0003;
constexpr USHORT kMapsChunk = 0x0004;
constexpr USHORT kMapChunk = 0x0005;
constexpr USHORT kNormalsChunk = 0x0006;

// What breaks the mesh's own contract, or empty.
std::string MeshProblem(const Mesh& m) {
    // Save runs these checks before writing and Load runs them after the last chunk, so both hold
    // a mesh to the same rules. The face, map face and normal face arrays run parallel: entry f of
    // each belongs to face f.
    const size_t nv = m.verts.size(), nf = m.faces.size();
    for (size_t f = 0; f < nf; ++f)
        for (DWORD v : m.faces[f].v)
            if (v >= nv) return "face " + std::to_string(f) + " uses vertex " + std::to_string(v) + " of " + std::to_string(nv);
    // A bit array of size 0 is accepted whatever the face count. Another size must match it, so 8
    // bits for 12 faces are refused.
    if (m.faceSel.GetSize() != 0 && m.faceSel.GetSize() != nf) return "the face selection does not have a bit per face";
    for (int ch = -NUM_HIDDENMAPS; ch < m.getNumMaps(); ++ch) {
        if (!m.mapSupport(ch)) continue;
        const MeshMap& map = m.Map(ch);
        if (map.tf.size() != nf) return "map channel " + std::to_string(ch) + " does not have a map face per face";
        for (const TVFace& tf : map.tf)
            for (DWORD t : tf.t)
                if (t >= map.tv.size()) return "map channel " + std::to_string(ch) + " uses a map vertex it lacks";
    }
    if (const MeshNormalSpec* normals = m.GetSpecifiedNormals()) {
        if (size_t(normals->GetNumFaces()) != nf) return "the explicit normals do not have a normal face per face";
        for (int f = 0; f < normals->GetNumFaces(); ++f)
            for (int c = 0; c < 3; ++c) {
                const int id = normals->Face(f).GetNormalID(c);
                // An ID of -1 is accepted beside the real indices. With 4 normals, -1 to 3 pass,
                // while -2 and 4 are refused.
                if (id < -1 || id >= normals->GetNumNormals()) return "a normal face uses a normal the set lacks";
            }
    }
    return {};
}

// Writes the layout ReadPoints expects. SaveNormals writes the same layout by hand and LoadNormals
// reads it with ReadPoints, so a change here must be made there too.
void WritePoints(ISave* isave, const std::vector<Point3>& points) {
    isave->WriteU32(uint32_t(points.size()));
    for (const Point3& p : points) isave->WritePoint3(p);
}

IOResult ReadPoints(ILoad* iload, std::vector<Point3>& points) {
    size_t n = 0;
    if (iload->ReadCount(n, 12) != IO_OK) return IO_ERROR;
    // Points go into a local vector first, so the caller's vector is untouched when a read fails.
    // The single reads are not checked one by one; Failed answers for all of them after the loop.
    std::vector<Point3> loaded(n);
    for (Point3& p : loaded) iload->ReadPoint3(p);
    if (iload->Failed()) return IO_ERROR;
    points = std::move(loaded);
    return IO_OK;
}

// The channel number leads the chunk because unused channels are not stored, so position alone
// would not tell the loader where the map belongs.
void SaveMap(ISave* isave, int channel, const MeshMap& map) {
    isave->BeginChunk(kMapChunk);
    isave->WriteI32(channel);
    WritePoints(isave, map.tv);
    isave->WriteU32(uint32_t(map.tf.size()));
    for (const TVFace& f : map.tf)
        for (DWORD t : f.t) isave->WriteU32(t);
    isave->EndChunk();
}

void SaveNormals(ISave* isave, const MeshNormalSpec& normals) {
    isave->BeginChunk(kNormalsChunk);
    isave->WriteU32(uint32_t(normals.GetNumNormals()));
    for (int i = 0; i < normals.GetNumNormals(); ++i) isave->WritePoint3(normals.Normal(i));
    BitArray explicitBits(size_t(normals.GetNumNormals()));
    for (int i = 0; i < normals.GetNumNormals(); ++i) explicitBits.Set(size_t(i), normals.GetNormalExplicit(i));
    explicitBits.Save(isave);
    isave->WriteU32(uint32_t(normals.GetNumFaces()));
    for (int f = 0; f < normals.GetNumFaces(); ++f) {
        const MeshNormalFace& nf = normals.Face(f);
        uint8_t specified = 0;
        for (int c = 0; c < 3; ++c) {
            isave->WriteI32(nf.GetNormalID(c));
            // Corner c goes into bit c: corners 0 and 2 give 1 + 4 = 5.
            if (nf.GetSpecified(c)) specified |= uint8_t(1u << c);
        }
        isave->WriteU8(specified);
    }
    isave->EndChunk();
}

// Vertex indices are taken as stored. They cannot be checked here, since the vertex chunk may come
// later in the stream; MeshProblem checks them once Load has read everything.
IOResult LoadFaces(ILoad* iload, std::vector<Face>& faces) {
    size_t n = 0;
    // A stored face takes 20 bytes: three indices, the smoothing groups and the flag word, 4 bytes
    // each.
    if (iload->ReadCount(n, 20) != IO_OK) return IO_ERROR;
    faces.assign(n, Face{});
    for (Face& f : faces) {
        for (DWORD& v : f.v) iload->ReadU32(v);
        iload->ReadU32(f.smGroup);
        iload->ReadU32(f.flags);
    }
    return iload->Failed() ? IO_ERROR : IO_OK;
}

IOResult LoadMap(ILoad* iload, Mesh& m, int numMaps) {
    int32_t channel = 0;
    if (iload->ReadI32(channel) != IO_OK) return IO_ERROR;
    if (channel < -NUM_HIDDENMAPS || channel >= numMaps)
        return iload->Fail("map channel " + std::to_string(channel) + " is outside the mesh's channels");
    MeshMap& map = m.Map(channel);
    // The flag set below doubles as the mark that this channel was read, so a second chunk for it
    // ends here instead of overwriting the first.
    if (map.on) return iload->Fail("map channel " + std::to_string(channel) + " is stored twice");
    map.on = true;
    if (ReadPoints(iload, map.tv) != IO_OK) return IO_ERROR;
    size_t n = 0;
    if (iload->ReadCount(n, 12) != IO_OK) return IO_ERROR;
    map.tf.assign(n, TVFace{});
    for (TVFace& f : map.tf)
        for (DWORD& t : f.t) iload->ReadU32(t);
    return iload->Failed() ? IO_ERROR : IO_OK;
}

IOResult LoadMaps(ILoad* iload, Mesh& m) {
    uint32_t numMaps = 0;
    if (iload->ReadU32(numMaps) != IO_OK) return IO_ERROR;
    // Compared while still unsigned: a huge stored value would turn negative in the cast to int
    // and slip past a signed comparison.
    if (numMaps > uint32_t(MAX_MESHMAPS)) return iload->Fail("a mesh with more than 100 map channels");
    // The channels must exist before the map chunks are read, because LoadMap fetches its channel
    // by number and fills it in place.
    m.setNumMaps(int(numMaps));
    for (;;) {
        const IOResult r = iload->OpenChunk();
        if (r == IO_END) return IO_OK;
        if (r != IO_OK) return r;
        if (iload->CurChunkID() == kMapChunk && LoadMap(iload, m, int(numMaps)) != IO_OK) return IO_ERROR;
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
}

IOResult LoadNormals(ILoad* iload, Mesh& m) {
    m.SpecifyNormals();
    MeshNormalSpec& set = *m.GetSpecifiedNormals();
    std::vector<Point3> normals;
    if (ReadPoints(iload, normals) != IO_OK) return IO_ERROR;
    BitArray explicitBits;
    if (explicitBits.Load(iload) != IO_OK) return IO_ERROR;
    // Must precede the loop below, which reads one flag for each normal by index.
    if (explicitBits.GetSize() != normals.size()) return iload->Fail("the explicit flags do not have a bit per normal");
    set.SetNumNormals(int(normals.size()));
    for (size_t i = 0; i < normals.size(); ++i) {
        set.Normal(int(i)) = normals[i];
        set.SetNormalExplicit(int(i), explicitBits[i]);
    }
    size_t n = 0;
    if (iload->ReadCount(n, 13) != IO_OK) return IO_ERROR;
    set.SetNumFaces(int(n));
    for (size_t f = 0; f < n; ++f) {
        MeshNormalFace& nf = set.Face(int(f));
        for (int c = 0; c < 3; ++c) {
            int32_t id = 0;
            iload->ReadI32(id);
            nf.SetNormalID(c, id);
        }
        uint8_t specified = 0;
        if (iload->ReadU8(specified) != IO_OK) return IO_ERROR;
        // Three corners use bits 0 to 2, so 7 is the largest valid value: 5 marks corners 0 and 2,
        // while 8 would need a fourth corner.
        if (specified > 7) return iload->Fail("a normal face marks corners it does not have");
        for (int c = 0; c < 3; ++c) nf.SetSpecified(c, (specified >> c) & 1u);
    }
    return IO_OK;
}

} // namespace

// Checks the whole mesh before the first chunk opens, so a mesh that breaks its own rules writes
// no chunk at all.
IOResult Mesh::Save(ISave* isave) const {
    if (const std::string problem = MeshProblem(*this); !problem.empty()) return isave->Fail("mesh: " + problem);
    if (verts.size() > UINT32_MAX || faces.size() > UINT32_MAX) return isave->Fail("mesh: too many items");
    isave->BeginChunk(kVertsChunk);
    WritePoints(isave, verts);
    isave->EndChunk();
    isave->BeginChunk(kFacesChunk);
    isave->WriteU32(uint32_t(faces.size()));
    for (const Face& f : faces) {
        for (DWORD v : f.v) isave->WriteU32(v);
        isave->WriteU32(f.smGroup);
        isave->WriteU32(f.flags);
    }
    isave->EndChunk();
    isave->BeginChunk(kFaceSelChunk);
    faceSel.Save(isave);
    isave->EndChunk();
    isave->BeginChunk(kMapsChunk);
    isave->WriteU32(uint32_t(getNumMaps()));
    for (int ch = -NUM_HIDDENMAPS; ch < getNumMaps(); ++ch)
        if (mapSupport(ch)) SaveMap(isave, ch, Map(ch));
    isave->EndChunk();
    if (const MeshNormalSpec* normals = GetSpecifiedNormals()) SaveNormals(isave, *normals);
    return isave->Failed() ? IO_ERROR : IO_OK;
}

// Reads into a separate mesh and moves it over this one at the very end, so a failed load leaves
// the current mesh as it was. Chunks may come in any order, since rules that span several chunks
// are checked after the last one.
IOResult Mesh::Load(ILoad* iload) {
    Mesh m;
    for (;;) {
        const IOResult r = iload->OpenChunk();
        if (r == IO_END) break;
        if (r != IO_OK) return r;
        IOResult c = IO_OK;
        switch (iload->CurChunkID()) {
        case kVertsChunk: c = ReadPoints(iload, m.verts); break;
        case kFacesChunk: c = LoadFaces(iload, m.faces); break;
        case kFaceSelChunk: c = m.faceSel.Load(iload); break;
        case kMapsChunk: c = LoadMaps(iload, m); break;
        case kNormalsChunk: c = LoadNormals(iload, m); break;
        // An unknown chunk leaves c at IO_OK and is skipped by CloseChunk.
        default: break;
        }
        if (c != IO_OK || iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (const std::string problem = MeshProblem(m); !problem.empty()) return iload->Fail("mesh: " + problem);
    *this = std::move(m);
    return IO_OK;
}
