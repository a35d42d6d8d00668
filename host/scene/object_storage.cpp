// Saving and loading nodes and the host's scene objects with the scene.
//
// Node chunks: 0x0001 name (string); 0x0002 flags: visibility inheritance, deleted,
// selected, then the node properties in declaration order (renderable, cast shadows,
// receive shadows, primary visibility, secondary visibility, motion blur, box mode,
// back-face culling, frozen), one byte each; 0x0003 the object offset: position (point),
// rotation (quaternion), scale (point); 0x0004 the wire colour (point, each component in
// 0..1), optional: files written before it load with the default colour.
// Triangle-mesh object: 0x0001 the mesh (its own chunks inside). Point helper: 0x0001
// size (f32), cross, box, axis tripod (one byte each). Lights store nothing of their own.

#include "host/scene/helper.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/storage/storage.h"
#include "host/text.h"

namespace {

constexpr USHORT kNameChunk = 0x0001;
constexpr USHORT kFlagsChunk = 0x0002;
constexpr USHORT kOffsetChunk = 0x0003;
constexpr USHORT kWireColourChunk = 0x0004;
constexpr USHORT kMeshChunk = 0x0001;
constexpr USHORT kPointChunk = 0x0001;

// Whether slot i of maker holds a T (or nothing, when optional).
template <class T> bool SlotHolds(const ReferenceTarget& maker, int i, bool optional) {
    const ReferenceTarget* t = maker.GetReference(i);
    return t ? dynamic_cast<const T*>(t) != nullptr : optional;
}

} // namespace

// Node -------------------------------------------------------------------------------------------

IOResult INode::Save(ISave* isave) {
    isave->BeginChunk(kNameChunk);
    isave->WriteString(name_);
    isave->EndChunk();
    isave->BeginChunk(kFlagsChunk);
    for (bool b : {inheritVisibility_, deleted_, selected_, props_.renderable, props_.castShadows,
                   props_.receiveShadows, props_.primaryVisibility, props_.secondaryVisibility, props_.motionBlur,
                   props_.boxMode, props_.backfaceCull, props_.frozen})
        isave->WriteBool(b);
    isave->EndChunk();
    isave->BeginChunk(kOffsetChunk);
    isave->WritePoint3(offsetPos_);
    isave->WriteQuat(offsetRot_);
    isave->WritePoint3(offsetScale_);
    isave->EndChunk();
    isave->BeginChunk(kWireColourChunk);
    isave->WritePoint3(wireColour_);
    isave->EndChunk();
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult INode::LoadChunk(ILoad* iload, uint16_t id) {
    switch (id) {
    case kNameChunk: {
        std::wstring name;
        const IOResult r = iload->ReadString(name);
        if (r == IO_OK) SetName(std::move(name));
        return r;
    }
    case kFlagsChunk: {
        bool selected = false;
        for (bool* b : {&inheritVisibility_, &deleted_, &selected, &props_.renderable, &props_.castShadows,
                        &props_.receiveShadows, &props_.primaryVisibility, &props_.secondaryVisibility,
                        &props_.motionBlur, &props_.boxMode, &props_.backfaceCull, &props_.frozen})
            iload->ReadBool(*b);
        selected_ = selected;
        return iload->Failed() ? IO_ERROR : IO_OK;
    }
    case kOffsetChunk:
        iload->ReadPoint3(offsetPos_);
        iload->ReadQuat(offsetRot_);
        if (iload->ReadPoint3(offsetScale_) != IO_OK) return IO_ERROR;
        offsetChanged();
        return IO_OK;
    case kWireColourChunk: {
        Point3 c;
        if (iload->ReadPoint3(c) != IO_OK) return IO_ERROR;
        // Colours are 0..1: anything else (NaN too) is damage, not a colour.
        for (float v : {c.x, c.y, c.z})
            if (!(v >= 0.0f && v <= 1.0f)) return iload->Fail("a wire colour component is not in 0..1");
        wireColour_ = c;
        return IO_OK;
    }
    default: return IO_OK;
    }
}

IOResult INode::Load(ILoad* iload) {
    if (iload->ForEachChunk([&](USHORT id) { return LoadChunk(iload, id); }) != IO_OK) return IO_ERROR;
    iload->RegisterPostLoadCallback([this](ILoad* l) { return CheckLoadedSlots(l); });
    return IO_OK;
}

IOResult INode::CheckLoadedSlots(ILoad* iload) const {
    const bool ok = NumRefs() <= kMtlRef + 1 && SlotHolds<Object>(*this, kObjectRef, true) &&
                    SlotHolds<Matrix3Controller>(*this, kTMControllerRef, false) &&
                    SlotHolds<FloatController>(*this, kVisControllerRef, true) &&
                    SlotHolds<Mtl>(*this, kMtlRef, true) && (!GetReference(kMtlRef) || mtl_);
    if (ok) return IO_OK;
    return iload->Fail("node '" + ToUTF8(name_) +
                       "' references what a node cannot hold (it needs an object or none, a transform controller, "
                       "a float controller or none, a material or none)");
}

// Objects ----------------------------------------------------------------------------------------

IOResult TriObject::Save(ISave* isave) {
    isave->BeginChunk(kMeshChunk);
    mesh.Save(isave);
    isave->EndChunk();
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult TriObject::Load(ILoad* iload) {
    return iload->ForEachChunk([&](USHORT id) { return id == kMeshChunk ? mesh.Load(iload) : IO_OK; });
}

IOResult PointHelpObject::Save(ISave* isave) {
    isave->BeginChunk(kPointChunk);
    isave->WriteFloat(size_);
    isave->WriteBool(cross_), isave->WriteBool(box_), isave->WriteBool(axisTripod_);
    isave->EndChunk();
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult PointHelpObject::Load(ILoad* iload) {
    return iload->ForEachChunk([&](USHORT id) -> IOResult {
        if (id != kPointChunk) return IO_OK;
        iload->ReadFloat(size_);
        iload->ReadBool(cross_), iload->ReadBool(box_);
        return iload->ReadBool(axisTripod_);
    });
}

IOResult GenLight::Load(ILoad* iload) {
    if (iload->SkipChunks() != IO_OK) return IO_ERROR;
    iload->RegisterPostLoadCallback([this](ILoad* l) -> IOResult {
        bool ok = NumRefs() == ATTEN_END + 1;
        for (int i = ATTEN1_START; i <= ATTEN_END; ++i) ok = ok && SlotHolds<FloatController>(*this, i, false);
        return ok ? IO_OK : l->Fail("a light needs four float controllers as its references");
    });
    return IO_OK;
}
