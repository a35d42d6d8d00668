#include "recording/record_cache.h"

#include "cachefile/reader.h"
#include "cachefile/registry.h"
#include "cachefile/writer.h"
#include "host/assets.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "host/undo.h"
#include "plugin/params.h"
#include "recording/deformation.h"
#include "recording/materials.h"
#include "recording/scene_analysis.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>

namespace TesselTools {

namespace {

std::wstring WidePath(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    return FromUTF8(std::string(u8.begin(), u8.end()));
}

void RemoveFile(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

// A file of our own next to target, created exclusively so that no other run writes into
// it, and removed again unless it was moved over target.
class SiblingTempFile {
public:
    explicit SiblingTempFile(const std::filesystem::path& target) {
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 64; ++attempt) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "%08x", unsigned(random()));
            // A hidden name that keeps the target's own: ".take.tsc.1a2b3c4d.tmp".
            std::filesystem::path name(".");
            name += target.filename();
            name += ".";
            name += tag;
            name += ".tmp";
            std::filesystem::path candidate = target;
            candidate.replace_filename(name);
            // "x": fails when the name exists, so two runs never share a file.
            if (std::FILE* f = std::fopen(candidate.c_str(), "wbx")) {
                std::fclose(f);
                path_ = std::move(candidate);
                return;
            }
        }
    }
    ~SiblingTempFile() {
        if (!path_.empty()) RemoveFile(path_);
    }
    SiblingTempFile(const SiblingTempFile&) = delete;
    SiblingTempFile& operator=(const SiblingTempFile&) = delete;

    bool created() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // Replaces target in one step; afterwards there is nothing left to remove.
    bool moveOver(const std::filesystem::path& target) {
        std::error_code ec;
        std::filesystem::rename(path_, target, ec);
        if (ec) return false;
        path_.clear();
        return true;
    }

private:
    std::filesystem::path path_;
};

// Undo recording stays off from construction until resume or destruction, whichever
// comes first, so every way out of a run resumes it.
class UndoSuspension {
public:
    UndoSuspension() { theHold.Suspend(); }
    ~UndoSuspension() { resume(); }
    UndoSuspension(const UndoSuspension&) = delete;
    UndoSuspension& operator=(const UndoSuspension&) = delete;
    void resume() {
        if (suspended_) theHold.Resume();
        suspended_ = false;
    }

private:
    bool suspended_ = true;
};

// Puts the node list back as it was before it was emptied. The block and the nodes are
// borrowed through references: one deleted since leaves an empty slot, and undo puts back
// what is left.
class NodeListRestore : public RestoreObj, public ReferenceTarget {
public:
    NodeListRestore(IParamBlock2& block, ParamID id) : id_(id), count_(block.Count(id)) {
        SetReference(0, &block);
        for (int i = 0; i < count_; ++i)
            SetReference(i + 1, block.GetNode(id, 0, i));
    }
    void Restore(bool) override {
        IParamBlock2* block = this->block();
        if (!block) return;
        block->SetCount(id_, count_);
        for (int i = 0; i < count_; ++i)
            if (auto* node = static_cast<INode*>(GetReference(i + 1))) block->SetValue(id_, 0, node, i);
    }
    void Redo() override {
        if (IParamBlock2* block = this->block()) block->Delete(id_, 0, block->Count(id_));
    }
    std::wstring Description() const override { return kUndoEmptyNodeList; }

private:
    IParamBlock2* block() const { return static_cast<IParamBlock2*>(GetReference(0)); }
    ParamID id_;
    int count_;
};

void EmptyNodeList(IParamBlock2& block) {
    theHold.Begin();
    theHold.Put(std::make_unique<NodeListRestore>(block, pb_nodes));
    block.Delete(pb_nodes, 0, block.Count(pb_nodes));
    theHold.Accept(kUndoEmptyNodeList);
}

INode* OwnNode(Object& object) {
    const std::vector<INode*> nodes = GetCOREInterface()->GetScene().NodesReferencing(&object);
    return nodes.empty() ? nullptr : nodes.front();
}

std::optional<std::filesystem::path> ChooseTarget(RecordingObject& object,
                                                  const std::optional<std::wstring>& name, INode* ownNode,
                                                  const RecordFrontEnd& frontEnd) {
    if (name) {
        std::filesystem::path p = GetFullFilePath(*name);
        if (p.empty()) return std::nullopt;
        return p;
    }
    std::filesystem::path current = GetFullFilePath(object.params().GetStr(pb_fileName));
    if (!current.empty()) return current;
    if (!frontEnd.prompts) return std::nullopt;
    return SpecifyCacheFile(*frontEnd.prompts,
                            ownNode ? std::wstring_view(ownNode->GetName()) : kDefaultCacheFileName,
                            ownNode != nullptr);
}

class RecordRun {
public:
    RecordRun(RecordingObject& object, bool quiet, const RecordFrontEnd& frontEnd)
        : object_(object), block_(object.params()), progress_(object.progress()), quiet_(quiet),
          ui_(frontEnd) {}

    bool run(const std::optional<std::wstring>& name);

private:
    bool nothingToCache() const {
        if (!quiet_ && ui_.messages) ui_.messages->warning(kNothingToCache, kNothingToCacheCaption);
        return false;
    }
    // Checked before anything is sampled: a refused run costs no more than counting.
    bool refused(LimitRefusal refusal) const {
        if (refusal.limit == RecordLimit::None) return false;
        if (!quiet_ && ui_.messages) ui_.messages->error(refusal.text, kLimitCaption);
        if (ui_.refusal) *ui_.refusal = std::move(refusal);
        return true;
    }
    bool writeFailed(int error) const {
        if (!quiet_ && ui_.messages && object_.hasRolloutWindow() && error != kErrCancelled)
            ui_.messages->error(CacheErrorText(error), kWriteErrorCaption);
        return false;
    }
    // progress and status for one phase, and the guard around it
    void beginPhase(std::wstring_view format) {
        progress_.SetProgressFormat(std::wstring(format));
        progress_.SetStatusText(std::wstring(kStatusSaving));
        object_.guard().begin();
    }
    void endPhase() { object_.guard().end(); }

    RecordingObject& object_;
    IParamBlock2& block_;
    ProgressState& progress_;
    bool quiet_;
    const RecordFrontEnd& ui_;
};

bool RecordRun::run(const std::optional<std::wstring>& name) {
    Interface* ip = GetCOREInterface();
    const TimeValue tpf = ip->GetTicksPerFrame();
    const RecordRange range{block_.GetInt(pb_recStart), block_.GetInt(pb_recEnd),
                            block_.GetFloat(pb_recStep)};
    const RecordTimeline timeline = MakeRecordTimeline(range, tpf);
    const bool withDeform = block_.GetInt(pb_recWriteDeform) != 0;
    Object& self = object_.playbackObject();

    std::vector<RecordElement> table = BuildElementTable(CollectRecordCandidates(self, {block_, pb_nodes}),
                                                         range, block_.GetInt(pb_recWriteTopology) != 0, tpf);
    if (refused(CheckRecordLimits(EstimateRecording(table, timeline, withDeform), ui_.limits))) return false;
    DeformAnalysis deformation;
    if (withDeform) {
        beginPhase(kProgressAnalyzingScene);
        deformation = AnalyzeDeformation(table, timeline, progress_.Callback());
        endPhase();
        progress_.Reset();
    }
    if (table.empty()) return nothingToCache();
    // In the order the analysis left: the writer combines the materials in that order.
    if (refused(CheckMaterialIDs(CombinedMaterialIDs(table)))) return false;

    INode* ownNode = OwnNode(self);
    const std::optional<std::filesystem::path> target = ChooseTarget(object_, name, ownNode, ui_);
    if (!target) return false;

    // The writer's element i must be row i of the table it is handed, so refused rows go.
    // The deforming rows lead the table; should one of them come out differently now than
    // in the analysis, the keys would move the wrong vertices, and the section is dropped.
    const size_t deforming = deformation.vertexCounts.size();
    std::vector<RecordElement> accepted;
    std::vector<std::unique_ptr<Mesh>> meshes;
    for (size_t i = 0; i < table.size(); ++i) {
        std::unique_ptr<Mesh> mesh = CaptureNodeMesh(table[i].node, table[i].startTick);
        if (i < deforming &&
            (!mesh || mesh->getNumVerts() != deformation.vertexCounts[i] || accepted.size() != i))
            deformation.section.clear();
        if (!mesh) continue;
        accepted.push_back(table[i]);
        meshes.push_back(std::move(mesh));
    }
    if (accepted.empty()) return nothingToCache();

    UndoSuspension undoOff;
    SiblingTempFile temp(*target);
    if (!temp.created()) return writeFailed(kErrFileNotFound);
    const Matrix3 reference = ownNode ? Inverse(ownNode->GetNodeTM(ip->GetTime())) : Matrix3();
    tsCacheWriter writer(temp.path(), reference, timeline.start, timeline.end, timeline.step, 2);
    for (size_t i = 0; i < accepted.size(); ++i)
        writer.addElement(accepted[i].node, std::move(meshes[i]));

    writer.setProgressCallback(progress_.Callback());
    beginPhase(kProgressWritingCache);
    bool ok = writer.write(accepted);
    endPhase();
    int error = writer.errorCode();
    // The writer names the material after the file it writes, which is the temporary one.
    const std::shared_ptr<Mtl> material = writer.combinedMaterial();
    if (material) material->SetName(CacheMaterialName(*target));
    if (ok && withDeform) {
        beginPhase(kProgressWritingCache);
        ok = AppendDeformSection(deformation.section, temp.path());
        endPhase();
        if (!ok) error = kErrFile;
    }
    progress_.Reset();
    ip->RemoveTempPrompt();
    if (!ok) return writeFailed(error);

    // The new library is written beside the old one first; a failed save is not reported
    // and leaves the cache without a library.
    const std::filesystem::path library = tsCacheReader::MaterialLibraryPath(*target);
    const bool ownsLibrary = library != *target;
    std::optional<SiblingTempFile> newLibrary;
    if (ownsLibrary && material && block_.GetInt(pb_recSaveMaterial) != 0) {
        newLibrary.emplace(library);
        if (!newLibrary->created() || !SaveCacheMaterialLibrary(material, newLibrary->path()))
            newLibrary.reset();
    }

    // Readers let go of the old file before it is replaced (a reader may hold it open).
    CacheReaderRegistry& registry = CacheReaderRegistry::instance();
    std::vector<CacheUser> users = registry.releasePath(*target);
    if (!temp.moveOver(*target)) return writeFailed(kErrFile);
    if (ownsLibrary && !(newLibrary && newLibrary->moveOver(library))) RemoveFile(library);

    PlaybackState& state = object_.playbackState();
    bool isNew = false;
    const tsCacheReader* reader = registry.acquire(&state, *target, isNew);
    if (reader && !reader->hasFailed()) ApplyMaterials(&state, kRecordingMaterialOptions);
    if (std::find(users.begin(), users.end(), &state) == users.end()) users.push_back(&state);
    for (CacheUser user : users)
        if (user && user->owner) user->owner->cacheFileReplaced();

    block_.SetValue(pb_playStart, 0, range.start);
    block_.SetValue(pb_explodeStart, 0, range.start);
    block_.SetValue(pb_explodeEnd, 0, range.end);
    block_.SetValue(pb_fileName, 0, WidePath(*target));
    self.NotifyDependents(REFMSG_CHANGE, PART_GEOM);
    undoOff.resume();

    if (block_.GetInt(pb_recClearNodeList) != 0) EmptyNodeList(block_);
    return true;
}

} // namespace

bool RecordCache(RecordingObject& object, const std::optional<std::wstring>& fileName, bool quiet,
                 const RecordFrontEnd& frontEnd) {
    RecordRun run(object, quiet, frontEnd);
    try {
        return run.run(fileName);
    } catch (...) {
        // A host query that throws (or memory running out) ends the run like a failed write;
        // unwinding has already removed the temporary files and resumed undo.
        object.guard().end();
        object.progress().Reset();
        GetCOREInterface()->RemoveTempPrompt();
        if (!quiet && frontEnd.messages && object.hasRolloutWindow())
            frontEnd.messages->error(CacheErrorText(kErrException), kWriteErrorCaption);
        return false;
    }
}

} // namespace TesselTools
