/*
 * Names, saves and assigns the material that goes with a cache. ApplyMaterials finds the registry
 * entry of one cache user, takes the first material from its reader and gives it to nodes
 * referencing the entry's users, as the options allow. With undo on, each change first puts a
 * MaterialRestore into the hold, which can switch the node between the two materials.
 */
#include "recording/materials.h"

#include "host/assets.h"
#include "host/interface.h"
#include "host/reference.h"
#include "host/scene/scene.h"
#include "host/undo.h"
#include "playback/playback_state.h"

namespace TesselTools {

namespace {

// Puts a node's previous material back. The node is borrowed through a reference, so a
// node deleted since simply empties the slot and the record does nothing.
class MaterialRestore : public RestoreObj, public ReferenceTarget {
public:
    MaterialRestore(INode* node, std::shared_ptr<Mtl> before, std::shared_ptr<Mtl> after)
        : before_(std::move(before)), after_(std::move(after)) {
        SetReference(0, node);
    }
    void Restore(bool) override { set(before_); }
    void Redo() override { set(after_); }
    std::wstring Description() const override { return kUndoApplyMaterials; }

private:
    // Either material may be null: undoing an assignment to a bare node sets null again.
    void set(const std::shared_ptr<Mtl>& m) {
        if (auto* node = static_cast<INode*>(GetReference(0))) node->SetMtl(m);
    }
    std::shared_ptr<Mtl> before_, after_;
};

} // namespace

std::wstring CacheMaterialName(const std::filesystem::path& cachePath) {
    std::wstring name = WidePathText(cachePath.filename());
    // Only the last extension goes: "walk.v2.abc" gives "walk.v2", while ".abc" leaves nothing and
    // gets the fallback name.
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.resize(dot);
    return name.empty() ? L"TS Cache" : name;
}

bool SaveCacheMaterialLibrary(const std::shared_ptr<Mtl>& mtl, StagedFile& file) {
    // Without a material the file is not touched.
    if (!mtl) return false;
    MtlBaseLib lib;
    lib.AddMtl(mtl, true);
    return SaveMaterialLib(file, lib);
}

int ApplyMaterials(CacheUser self, const ApplyMaterialOptions& options) {
    CacheRegistryEntry* entry = CacheReaderRegistry::instance().entryOf(self);
    if (!entry || entry->users.empty() || !entry->reader) return 0;
    const std::shared_ptr<Mtl> mtl = entry->reader->firstMaterial();
    if (!mtl) return 0;

    const Scene& scene = GetCOREInterface()->GetScene();
    int assigned = 0;
    // Assigning notifies dependents, which may reach the registry; walk a copy.
    const std::vector<CacheUser> users = entry->users;
    for (CacheUser user : users) {
        if (!user || !user->owner) continue;
        const bool own = user == self;
        for (INode* node : scene.NodesReferencing(&user->owner->playbackObject())) {
            // Skipping nodes that already have this material keeps them out of both the count and
            // the undo record.
            if (!node || node->IsDeleted() || node->GetMtl() == mtl) continue;
            if (options.selectedOnly && !node->Selected()) continue;
            const bool hasMtl = node->GetMtl() != nullptr;
            if (own && hasMtl && !options.replaceOwn) continue;
            // A bare node of another user needs includeOthers alone; one with a material needs
            // replaceOthers as well, which has no effect by itself.
            if (!own && (!options.includeOthers || (hasMtl && !options.replaceOthers))) continue;
            if (options.undoable) {
                // Begin waits for the first node that will change, so a call that assigns nothing
                // opens no hold.
                if (assigned == 0 && !theHold.Holding()) theHold.Begin();
                // This must precede SetMtl, since GetMtl still returns the old material here.
                theHold.Put(std::make_unique<MaterialRestore>(node, node->GetMtl(), mtl));
            }
            node->SetMtl(mtl);
            ++assigned;
        }
    }
    if (options.undoable && assigned > 0) theHold.Accept(kUndoApplyMaterials);
    return assigned;
}

} // namespace TesselTools
