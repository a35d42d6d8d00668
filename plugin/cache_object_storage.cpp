// The object in a scene file and its copies: the element selection and the groups as two
// chunks of its own (its parameter block and gizmo are references the scene stores), and
// Clone.

#include "plugin/cache_object.h"

#include "cachefile/registry.h"
#include "groups/group_storage.h"
#include "host/bitarray.h"
#include "host/storage/storage.h"
#include "ui/message_box.h"

namespace TesselTools {

namespace {

constexpr USHORT kSelectionChunk = 0x0100;
constexpr USHORT kGroupsChunk = 0x0200;

constexpr const wchar_t* kOldGroupsCaption = L"Tessel Cache - Loading Groups";
constexpr const wchar_t* kOldGroupsText = L"The element groups stored in this max file could not be loaded because "
                                          L"they are incompatible with this version of the Tessel Cache plugin.";

MessageBoxes* g_sceneMessages = nullptr;

} // namespace

void SetSceneMessageBoxes(MessageBoxes* boxes) { g_sceneMessages = boxes; }
MessageBoxes* SceneMessageBoxes() { return g_sceneMessages; }

IOResult tsCache_obj::Save(ISave* isave) {
    // Indices past the loaded cache's elements mean nothing; without a loaded cache nothing
    // is known to be past the end and everything is kept.
    const CacheRegistryEntry* entry = CacheReaderRegistry::instance().entryOf(&state_);
    const tsCacheReader* r = entry ? entry->reader.get() : nullptr;
    const int32_t n = r && !r->hasFailed() ? r->cacheNumNodes() : 0;
    if (n > 0) state_.groups.pruneElements(n);

    // As many bits as the kept selection needs, so that the bytes depend on the selection
    // alone, whether or not the cache was loaded when saving.
    int32_t bitCount = 0;
    for (const int32_t i : elementSelection_)
        if (n <= 0 || i < n) bitCount = i + 1;
    BitArray bits(static_cast<size_t>(bitCount));
    for (const int32_t i : elementSelection_)
        if (i < bitCount) bits.Set(size_t(i));

    isave->BeginChunk(kSelectionChunk);
    bits.Save(isave);
    isave->EndChunk();
    isave->BeginChunk(kGroupsChunk);
    SaveGroupRecords(isave, state_.groups);
    isave->EndChunk();
    return IO_OK;
}

IOResult tsCache_obj::Load(ILoad* iload) {
    state_.groups.clear();
    BitArray bits;
    bool warned = false;
    const IOResult chunks = iload->ForEachChunk([&](USHORT id) -> IOResult {
        if (id == kSelectionChunk) return bits.Load(iload);
        if (id != kGroupsChunk) return IO_OK;
        const GroupRecordsRead read = LoadGroupRecords(iload, state_.groups);
        if (read == GroupRecordsRead::OldRecords && !warned) {
            warned = true;
            if (MessageBoxes* boxes = SceneMessageBoxes()) boxes->warning(kOldGroupsText, kOldGroupsCaption);
        }
        return read == GroupRecordsRead::Failed ? IO_ERROR : IO_OK;
    });
    if (chunks != IO_OK) return IO_ERROR;
    // Merged once, rather than inserted bit by bit; a new object has no selection to merge
    // with.
    ElementSet loaded = ElementSet::FromBits(bits);
    if (elementSelection_.empty())
        elementSelection_ = std::move(loaded);
    else
        elementSelection_.unite(loaded);
    // The scene restores the references after every object has read its data.
    iload->RegisterPostLoadCallback([this](ILoad* l) { return checkLoadedReferences(l); });
    return IO_OK;
}

IOResult tsCache_obj::checkLoadedReferences(ILoad* iload) {
    const auto* block = dynamic_cast<const IParamBlock2*>(GetReference(kParamsRef));
    if (!block || !HoldsReference(kParamsRef) || &block->GetDesc() != &CacheParamsDesc())
        return iload->Fail("a cache object's reference 0 is not its parameter block");
    if (GetReference(kGizmoRef) && (!gizmo_ || gizmo_.get() != GetReference(kGizmoRef)))
        return iload->Fail("a cache object's reference 1 is not a held transform controller");
    if (NumRefs() > kNumRefs) return iload->Fail("a cache object holds " + std::to_string(NumRefs()) + " references");
    // Frame entries of groups that did not load (old records, repeated names) belong to no
    // group; the entries stay one per group.
    if (pblock_->Count(pb_elementFrames) > state_.groups.size()) {
        pblock_->EnableNotifications(false);
        pblock_->SetCount(pb_elementFrames, state_.groups.size());
        pblock_->EnableNotifications(true);
    }
    return IO_OK;
}

std::shared_ptr<tsCache_obj> tsCache_obj::Clone() const {
    auto copy = std::make_shared<tsCache_obj>(true);
    copy->SetReference(kParamsRef, std::shared_ptr<ReferenceTarget>(pblock_->Clone()));
    std::shared_ptr<Control> gizmo = gizmo_ ? gizmo_->Clone() : nullptr;
    // A controller that cannot copy itself leaves its transform of time 0.
    if (gizmo_ && !gizmo) gizmo = std::make_shared<KeyframeMatrix3Controller>(gizmo_->GetValue(0));
    copy->SetReference(kGizmoRef, std::shared_ptr<ReferenceTarget>(std::move(gizmo)));
    copy->elementSelection_ = elementSelection_;
    copy->state_.groups = state_.groups;
    copy->groupEdit_.elementFilter = groupEdit_.elementFilter;
    copy->state_.requestActivation();
    copy->invalidate();
    return copy;
}

} // namespace TesselTools
