// Saving and loading the keyframed controllers with the scene.
//
// Every controller writes its constant (or base) in chunk 0x0001 and each key track in a
// chunk of its own: a key count (u32), then the keys in time order. Key layouts:
//   keyframe float      time (i32), value (f32), interpolation (u8: 0 linear, 1 step)
//   keyframe matrix3    base matrix in 0x0001; position keys 0x0002: time, point;
//                       rotation keys 0x0003: time, quaternion; scale keys 0x0004: time, point
//   TCB position/scale  time, flags (u32), value (point; scale: point then quaternion),
//                       tension, continuity, bias, ease in, ease out (f32 each)
//   TCB rotation        as TCB, the value an angle-axis (axis point, angle f32) relative to
//                       the previous key, followed by the key's absolute rotation (quaternion)

#include "host/anim/controller.h"
#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/storage/storage.h"

namespace {

constexpr USHORT kConstantChunk = 0x0001;
constexpr USHORT kKeysChunk = 0x0002;
constexpr USHORT kRotKeysChunk = 0x0003;
constexpr USHORT kScaleKeysChunk = 0x0004;

template <class Key, class WriteKey> void SaveKeys(ISave* isave, USHORT id, const std::vector<Key>& keys, WriteKey write) {
    isave->BeginChunk(id);
    isave->WriteU32(uint32_t(keys.size()));
    for (const Key& k : keys) {
        isave->WriteI32(k.time);
        write(k);
    }
    isave->EndChunk();
}

// Reads a key track of keys taking bytesEach bytes (with the time); the keys must be in
// strictly rising time order, as every track keeps them.
template <class Key, class ReadKey>
IOResult LoadKeys(ILoad* iload, std::vector<Key>& keys, size_t bytesEach, ReadKey read) {
    size_t n = 0;
    if (iload->ReadCount(n, bytesEach) != IO_OK) return IO_ERROR;
    std::vector<Key> loaded(n);
    for (size_t i = 0; i < n; ++i) {
        Key& k = loaded[i];
        iload->ReadI32(k.time);
        if (read(k) != IO_OK) return IO_ERROR;
        if (i > 0 && k.time <= loaded[i - 1].time)
            return iload->Fail("key " + std::to_string(i) + " is not later than the key before it");
    }
    keys = std::move(loaded);
    return IO_OK;
}

void WriteTCB(ISave* isave, const auto& k) {
    isave->WriteFloat(k.tens), isave->WriteFloat(k.cont), isave->WriteFloat(k.bias);
    isave->WriteFloat(k.easeIn), isave->WriteFloat(k.easeOut);
}

IOResult ReadTCB(ILoad* iload, auto& k) {
    iload->ReadFloat(k.tens), iload->ReadFloat(k.cont), iload->ReadFloat(k.bias);
    iload->ReadFloat(k.easeIn);
    return iload->ReadFloat(k.easeOut);
}

void WriteValue(ISave* isave, const Point3& p) { isave->WritePoint3(p); }
void WriteValue(ISave* isave, const ScaleValue& v) { isave->WritePoint3(v.s), isave->WriteQuat(v.q); }
IOResult ReadValue(ILoad* iload, Point3& p) { return iload->ReadPoint3(p); }
IOResult ReadValue(ILoad* iload, ScaleValue& v) {
    iload->ReadPoint3(v.s);
    return iload->ReadQuat(v.q);
}
constexpr size_t ValueBytes(const Point3*) { return 12; }
constexpr size_t ValueBytes(const ScaleValue*) { return 28; }

constexpr size_t kTimeBytes = 4, kTCBBytes = 4 + 5 * 4; // flags and the five parameters

} // namespace

// Keyframe float ---------------------------------------------------------------------------------

IOResult KeyframeFloatController::Save(ISave* isave) {
    isave->BeginChunk(kConstantChunk);
    isave->WriteFloat(constant_);
    isave->EndChunk();
    SaveKeys(isave, kKeysChunk, keys_, [&](const FloatKey& k) {
        isave->WriteFloat(k.value);
        isave->WriteU8(k.interp == KeyInterp::Step ? 1 : 0);
    });
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult KeyframeFloatController::Load(ILoad* iload) {
    return iload->ForEachChunk([&](USHORT id) -> IOResult {
        if (id == kConstantChunk) return iload->ReadFloat(constant_);
        if (id != kKeysChunk) return IO_OK;
        return LoadKeys(iload, keys_, kTimeBytes + 5, [&](FloatKey& k) {
            uint8_t interp = 0;
            iload->ReadFloat(k.value);
            if (iload->ReadU8(interp) != IO_OK) return IO_ERROR;
            if (interp > 1) return iload->Fail("a float key has an unknown interpolation");
            k.interp = interp ? KeyInterp::Step : KeyInterp::Linear;
            return IO_OK;
        });
    });
}

// Keyframe matrix3 -------------------------------------------------------------------------------

IOResult KeyframeMatrix3Controller::Save(ISave* isave) {
    isave->BeginChunk(kConstantChunk);
    isave->WriteMatrix3(base_);
    isave->EndChunk();
    SaveKeys(isave, kKeysChunk, pos_, [&](const PositionKey& k) { isave->WritePoint3(k.value); });
    SaveKeys(isave, kRotKeysChunk, rot_, [&](const RotationKey& k) { isave->WriteQuat(k.value); });
    SaveKeys(isave, kScaleKeysChunk, scl_, [&](const ScaleKey& k) { isave->WritePoint3(k.value); });
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult KeyframeMatrix3Controller::Load(ILoad* iload) {
    auto point = [&](auto& k) { return iload->ReadPoint3(k.value); };
    return iload->ForEachChunk([&](USHORT id) -> IOResult {
        switch (id) {
        case kConstantChunk: {
            Matrix3 base;
            if (iload->ReadMatrix3(base) != IO_OK) return IO_ERROR;
            // Through SetBase, so the parts taken from the base are those of a live controller.
            SetBase(base);
            return IO_OK;
        }
        case kKeysChunk: return LoadKeys(iload, pos_, kTimeBytes + 12, point);
        case kRotKeysChunk:
            return LoadKeys(iload, rot_, kTimeBytes + 16, [&](RotationKey& k) { return iload->ReadQuat(k.value); });
        case kScaleKeysChunk: return LoadKeys(iload, scl_, kTimeBytes + 12, point);
        default: return IO_OK;
        }
    });
}

// TCB rotation -----------------------------------------------------------------------------------

IOResult TCBRotationController::Save(ISave* isave) {
    Absolutes();
    isave->BeginChunk(kConstantChunk);
    isave->WriteQuat(constant_);
    isave->EndChunk();
    isave->BeginChunk(kKeysChunk);
    isave->WriteU32(uint32_t(keys_.size()));
    for (size_t i = 0; i < keys_.size(); ++i) {
        const ITCBRotKey& k = keys_[i];
        isave->WriteI32(k.time);
        isave->WriteU32(k.flags);
        isave->WritePoint3(k.val.axis);
        isave->WriteFloat(k.val.angle);
        WriteTCB(isave, k);
        isave->WriteQuat(abs_[i]);
    }
    isave->EndChunk();
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult TCBRotationController::Load(ILoad* iload) {
    return iload->ForEachChunk([&](USHORT id) -> IOResult {
        if (id == kConstantChunk) return iload->ReadQuat(constant_);
        if (id != kKeysChunk) return IO_OK;
        struct Stored {
            TimeValue time = 0;
            ITCBRotKey key;
            Quat absolute;
        };
        std::vector<Stored> stored;
        const IOResult r = LoadKeys(iload, stored, kTimeBytes + kTCBBytes + 16 + 16, [&](Stored& s) {
            iload->ReadU32(s.key.flags);
            iload->ReadPoint3(s.key.val.axis);
            iload->ReadFloat(s.key.val.angle);
            ReadTCB(iload, s.key);
            return iload->ReadQuat(s.absolute);
        });
        if (r != IO_OK) return r;
        keys_.clear(), abs_.clear();
        for (Stored& s : stored) {
            s.key.time = s.time;
            keys_.push_back(s.key);
            abs_.push_back(s.absolute);
        }
        absValid_ = keys_.size();
        Changed();
        return IO_OK;
    });
}

// TCB position and scale -------------------------------------------------------------------------

template <class Derived, class Base, class KeyT> IOResult TCBPoint3Track<Derived, Base, KeyT>::Save(ISave* isave) {
    isave->BeginChunk(kConstantChunk);
    WriteValue(isave, constant_);
    isave->EndChunk();
    SaveKeys(isave, kKeysChunk, keys_, [&](const KeyT& k) {
        isave->WriteU32(k.flags);
        WriteValue(isave, k.val);
        WriteTCB(isave, k);
    });
    return isave->Failed() ? IO_ERROR : IO_OK;
}

template <class Derived, class Base, class KeyT> IOResult TCBPoint3Track<Derived, Base, KeyT>::Load(ILoad* iload) {
    return iload->ForEachChunk([&](USHORT id) -> IOResult {
        if (id == kConstantChunk) return ReadValue(iload, constant_);
        if (id != kKeysChunk) return IO_OK;
        const size_t bytes = kTimeBytes + kTCBBytes + ValueBytes(static_cast<const Value*>(nullptr));
        const IOResult r = LoadKeys(iload, keys_, bytes, [&](KeyT& k) {
            iload->ReadU32(k.flags);
            ReadValue(iload, k.val);
            return ReadTCB(iload, k);
        });
        if (r == IO_OK) Changed();
        return r;
    });
}

template IOResult TCBPoint3Track<TCBPositionController, PositionController, ITCBPoint3Key>::Save(ISave*);
template IOResult TCBPoint3Track<TCBPositionController, PositionController, ITCBPoint3Key>::Load(ILoad*);
template IOResult TCBPoint3Track<TCBScaleController, ScaleController, ITCBScaleKey>::Save(ISave*);
template IOResult TCBPoint3Track<TCBScaleController, ScaleController, ITCBScaleKey>::Load(ILoad*);

// PRS ---------------------------------------------------------------------------------------------

IOResult PRSController::Load(ILoad* iload) {
    if (iload->SkipChunks() != IO_OK) return IO_ERROR;
    iload->RegisterPostLoadCallback([this](ILoad* l) -> IOResult {
        const bool ok = NumRefs() == 3 && GetPositionController() && GetRotationController() && GetScaleController();
        return ok ? IO_OK : l->Fail("a PRS controller needs a position, a rotation and a scale controller");
    });
    return IO_OK;
}
