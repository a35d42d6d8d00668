// Stored chunks. Sampled transform: 0x0001 the ticks (u32 count, then i32 each), 0x0002
// the rows (u32 count, then f32 each). Sampled mesh: 0x0001 the base mesh (its own chunks inside),
// 0x0002 the ticks, 0x0003 the positions, as above.

#include "host/scene/sampled_data.h"

#include "host/storage/storage.h"

#include <algorithm>
#include <cstring>

namespace {

// The two sets of ids overlap in value, which works because each object's Load reads its own
// chunks with its own set.
constexpr USHORT kTicksChunk = 0x0001, kRowsChunk = 0x0002;
constexpr USHORT kMeshChunk = 0x0001, kMeshTicksChunk = 0x0002, kPositionsChunk = 0x0003;

// Where t falls among ascending sample ticks: the two samples around it and the weight of
// the second; before the first and after the last, that sample alone.
struct Between {
    // The defaults mean the first sample alone; w stays 0 whenever a equals b.
    size_t a = 0, b = 0;
    float w = 0.0f;
};
// For ticks 0, 160, 320 and t = 200, upper_bound finds 320 at index 2, so a is 1, b is 2 and w is
// 40 / 160 = 0.25. Empty times also give index 0, so callers must rule out having no samples
// before they index with it.
Between Locate(const std::vector<TimeValue>& times, TimeValue t) {
    if (times.empty() || t <= times.front()) return {};
    if (t >= times.back()) return {times.size() - 1, times.size() - 1, 0.0f};
    // The two returns above leave t strictly inside the range, so b is at least 1 and at most the
    // last index, and b - 1 cannot wrap.
    const size_t b = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    const size_t a = b - 1;
    if (times[a] == t) return {a, a, 0.0f};
    return {a, b, float(double(t - times[a]) / double(times[b] - times[a]))};
}

void Blend(const float* x, const float* y, float w, size_t n, float* out) {
    // A plain copy keeps the sample bit for bit. The formula below would not: with w = 0 an
    // infinite y still turns the result into NaN.
    if (w == 0.0f) {
        std::memcpy(out, x, n * sizeof(float));
        return;
    }
    for (size_t i = 0; i < n; ++i) out[i] = x[i] + w * (y[i] - x[i]);
}

void WriteTicks(ISave* isave, USHORT id, const std::vector<TimeValue>& times) {
    isave->BeginChunk(id);
    isave->WriteU32(uint32_t(times.size()));
    for (TimeValue t : times) isave->WriteI32(t);
    isave->EndChunk();
}

void WriteFloats(ISave* isave, USHORT id, const std::vector<float>& values) {
    // The count is stored as a u32. Checking it before BeginChunk means a refusal leaves no chunk
    // open.
    if (values.size() > UINT32_MAX) {
        isave->Fail("too many sampled values for a scene file");
        return;
    }
    isave->BeginChunk(id);
    isave->WriteU32(uint32_t(values.size()));
    for (float v : values) isave->WriteFloat(v);
    isave->EndChunk();
}

// Counts are bounded by the bytes the chunk has left, so a stored count cannot ask for
// more memory than the file holds.
IOResult ReadTicks(ILoad* iload, std::vector<TimeValue>& times) {
    size_t n = 0;
    if (iload->ReadCount(n, 4) != IO_OK) return IO_ERROR;
    times.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (iload->ReadI32(times[i]) != IO_OK) return IO_ERROR;
        // Equal ticks are refused as well as descending ones, since Locate divides by the gap
        // between neighbours and searches by order.
        if (i && times[i] <= times[i - 1]) return iload->Fail("sample ticks do not ascend");
    }
    return IO_OK;
}

IOResult ReadFloats(ILoad* iload, std::vector<float>& values) {
    size_t n = 0;
    if (iload->ReadCount(n, 4) != IO_OK) return IO_ERROR;
    values.assign(n, 0.0f);
    for (float& v : values)
        if (iload->ReadFloat(v) != IO_OK) return IO_ERROR;
    return IO_OK;
}

} // namespace

Matrix3 SampledTransform::GetValue(TimeValue t, Interval* valid) const {
    // With two or more samples the value is promised for tick t alone, even before the first or
    // after the last sample; with one or none it holds forever.
    if (valid) *valid = times_.size() > 1 ? Interval(t, t) : FOREVER;
    if (times_.empty()) return Matrix3();
    const Between at = Locate(times_, t);
    float m[12];
    // Each sample takes 12 floats, so sample 2 starts at entry 24. The rows are blended as plain
    // numbers, so a matrix halfway between two rotations is in general not a pure rotation.
    Blend(&rows_[at.a * 12], &rows_[at.b * 12], at.w, 12, m);
    return Matrix3(Point3(m[0], m[1], m[2]), Point3(m[3], m[4], m[5]), Point3(m[6], m[7], m[8]),
                   Point3(m[9], m[10], m[11]));
}

void SampledTransform::SetValue(TimeValue t, const Matrix3& value) {
    if (times_.empty()) return;
    const Between at = Locate(times_, t);
    // Values set between samples or outside their range are dropped, because no sample is ever
    // added. With ticks 0 and 160, t = 200 locates sample 1 with weight 0, and the tick comparison
    // then refuses it. A single sample skips that comparison and accepts any t.
    if (at.w != 0.0f || (times_.size() > 1 && times_[at.a] != t)) return;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) rows_[at.a * 12 + size_t(3 * r + c)] = value[r][c];
    NotifyDependents(REFMSG_CHANGE);
}

IOResult SampledTransform::Save(ISave* isave) {
    WriteTicks(isave, kTicksChunk, times_);
    WriteFloats(isave, kRowsChunk, rows_);
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult SampledTransform::Load(ILoad* iload) {
    const IOResult r = iload->ForEachChunk([&](USHORT id) {
        if (id == kTicksChunk) return ReadTicks(iload, times_);
        if (id == kRowsChunk) return ReadFloats(iload, rows_);
        return IO_OK;
    });
    if (r != IO_OK) return r;
    // Checked only after every chunk is read, so the ticks and rows may come in either order.
    // Three ticks need exactly 36 values; no ticks and no rows also pass, and GetValue then
    // returns a default matrix.
    if (rows_.size() != times_.size() * 12) return iload->Fail("a sampled transform needs 12 values per sample");
    return IO_OK;
}

SampledMesh::SampledMesh(Mesh base, std::vector<TimeValue> times, std::vector<float> positions)
    : times_(std::move(times)), positions_(std::move(positions)) {
    mesh = std::move(base);
}

// Overwrites the vertices of mesh in place and leaves the rest of its topology alone, so the
// vertex count must stay the one positions_ was laid out for. The base vertices are not kept apart
// from the blended ones.
void SampledMesh::BuildMesh(TimeValue t) {
    if (!positions_.empty()) {
        const Between at = Locate(times_, t);
        const size_t n = size_t(mesh.getNumVerts()) * 3;
        Blend(&positions_[at.a * n], &positions_[at.b * n], at.w, n, reinterpret_cast<float*>(mesh.verts.data()));
        // The vertices were written directly through the pointer, so geometry cached from the old
        // positions has to be dropped here.
        mesh.InvalidateGeomCache();
    }
    // A mesh with positions is valid for one tick, so asking for another time blends again;
    // without positions it is never rebuilt.
    ivalid = positions_.empty() ? FOREVER : Interval(t, t);
}

IOResult SampledMesh::Save(ISave* isave) {
    isave->BeginChunk(kMeshChunk);
    mesh.Save(isave);
    isave->EndChunk();
    WriteTicks(isave, kMeshTicksChunk, times_);
    WriteFloats(isave, kPositionsChunk, positions_);
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult SampledMesh::Load(ILoad* iload) {
    const IOResult r = iload->ForEachChunk([&](USHORT id) {
        if (id == kMeshChunk) return mesh.Load(iload);
        if (id == kMeshTicksChunk) return ReadTicks(iload, times_);
        if (id == kPositionsChunk) return ReadFloats(iload, positions_);
        return IO_OK;
    });
    if (r != IO_OK) return r;
    const size_t perSample = size_t(mesh.getNumVerts()) * 3;
    // A mesh of 8 vertices needs 24 floats per tick, so 3 ticks need 72; 73 still divides to 24
    // and is caught by the remainder. The empty test must come first, as it keeps the divisions
    // from dividing by zero.
    if (!positions_.empty() && (times_.empty() || positions_.size() / times_.size() != perSample ||
                                positions_.size() % times_.size() != 0))
        return iload->Fail("sampled positions do not match the mesh's vertices at every sample");
    // The next evaluation must blend from the loaded samples, whatever time the mesh was last
    // built for.
    ivalid = NEVER;
    return IO_OK;
}

// BuildMesh treats the vertex array as one run of floats, so any padding in Point3 would shift the
// vertices after the first.
static_assert(sizeof(Point3) == 12, "positions are copied as packed float triples");
