// Saving and loading the imported transform controller with the scene.
//
// Chunks: 0x0001 the static transform: matrix, then translation (point), rotation (quat),
// scale (point), both kept since a matrix node's parts come from decomposing it; 0x0002,
// 0x0003, 0x0004 the translation, rotation and scale tracks, each: u8 interpolation (0
// linear, 1 step, 2 cubic spline), u32 key count, the key times (f32 seconds), then the
// values (f32, 3 or 4 per key, three times that for cubic spline). An absent track is static.

#include "apps/gltf/gltf_animation.h"

#include "host/storage/storage.h"

#include <cmath>

namespace tsgltf {

namespace {

constexpr USHORT kStaticChunk = 0x0001;
constexpr USHORT kTranslationChunk = 0x0002, kRotationChunk = 0x0003, kScaleChunk = 0x0004;

void WriteTrack(ISave* isave, USHORT id, const Track& track) {
    if (track.empty()) return;
    if (track.times.size() > UINT32_MAX) {
        isave->Fail("an animation track has too many keys for a scene file");
        return;
    }
    isave->BeginChunk(id);
    isave->WriteU8(uint8_t(track.interpolation));
    isave->WriteU32(uint32_t(track.times.size()));
    for (float t : track.times) isave->WriteFloat(t);
    for (float v : track.values) isave->WriteFloat(v);
    isave->EndChunk();
}

IOResult ReadFinite(ILoad* iload, float& v) {
    if (iload->ReadFloat(v) != IO_OK) return IO_ERROR;
    return std::isfinite(v) ? IO_OK : iload->Fail("an animation track holds a number that is not finite");
}

// Evaluate reads width values per key (three times that for cubic) unchecked, and
// searches the times, so both are checked here: the count against the chunk's bytes
// before anything is sized by it, the times for order.
IOResult ReadTrack(ILoad* iload, int width, bool rotation, Track& out) {
    uint8_t interp = 0;
    if (iload->ReadU8(interp) != IO_OK) return IO_ERROR;
    if (interp > uint8_t(Interpolation::CubicSpline))
        return iload->Fail("unknown track interpolation " + std::to_string(interp));
    Track track;
    track.interpolation = Interpolation(interp);
    track.width = width;
    track.rotation = rotation;
    const size_t perKey = size_t(width) * (track.interpolation == Interpolation::CubicSpline ? 3 : 1);
    size_t n = 0;
    if (iload->ReadCount(n, 4 * (1 + perKey)) != IO_OK) return IO_ERROR;
    track.times.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (ReadFinite(iload, track.times[i]) != IO_OK) return IO_ERROR;
        if (i && track.times[i] < track.times[i - 1]) return iload->Fail("track key times go back");
    }
    track.values.resize(n * perKey);
    for (float& v : track.values)
        if (ReadFinite(iload, v) != IO_OK) return IO_ERROR;
    // A count cut short would still read as a track, just not the one saved.
    if (iload->BytesLeft() != 0) return iload->Fail("a track holds more values than its key count");
    out = std::move(track);
    return IO_OK;
}

} // namespace

IOResult TransformController::Save(ISave* isave) {
    isave->BeginChunk(kStaticChunk);
    isave->WriteMatrix3(matrix_);
    isave->WritePoint3(t_);
    isave->WriteQuat(r_);
    isave->WritePoint3(s_);
    isave->EndChunk();
    WriteTrack(isave, kTranslationChunk, translation_);
    WriteTrack(isave, kRotationChunk, rotation_);
    WriteTrack(isave, kScaleChunk, scale_);
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult TransformController::Load(ILoad* iload) {
    for (;;) {
        const IOResult open = iload->OpenChunk();
        if (open == IO_END) return IO_OK;
        if (open != IO_OK) return IO_ERROR;
        IOResult r = IO_OK;
        switch (iload->CurChunkID()) {
        case kStaticChunk:
            iload->ReadMatrix3(matrix_);
            iload->ReadPoint3(t_);
            iload->ReadQuat(r_);
            r = iload->ReadPoint3(s_);
            break;
        case kTranslationChunk: r = ReadTrack(iload, 3, false, translation_); break;
        case kRotationChunk: r = ReadTrack(iload, 4, true, rotation_); break;
        case kScaleChunk: r = ReadTrack(iload, 3, false, scale_); break;
        default: break;
        }
        if (r != IO_OK || iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
}

} // namespace tsgltf
