#include "recording/record_cache.h"

#include "cachefile/reader.h"
#include "cachefile/registry.h"
#include "cachefile/writer.h"
#include "host/assets.h"
#include "host/file_replace.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "host/undo.h"
#include "recording/deformation.h"
#include "recording/materials.h"
#include "recording/scene_analysis.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace TesselTools {

namespace {

// The error's own text, followed by the system's reason when there is one:
// "Unknown file error. (No space left on device)".
std::wstring WriteErrorText(int error, int reason) {
    std::wstring text = CacheErrorText(error);
    if (reason != 0) text += L" (" + FromUTF8(std::generic_category().message(reason)) + L")";
    return text;
}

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

INode* OwnNode(Object& object) {
    const std::vector<INode*> nodes = GetCOREInterface()->GetScene().NodesReferencing(&object);
    return nodes.empty() ? nullptr : nodes.front();
}

std::optional<std::filesystem::path> ChooseTarget(const RecordSettings& settings,
                                                  const std::optional<std::wstring>& name, INode* ownNode,
                                                  const RecordFrontEnd& frontEnd) {
    if (name) {
        std::filesystem::path p = GetFullFilePath(*name);
        if (p.empty()) return std::nullopt;
        return p;
    }
    std::filesystem::path current = GetFullFilePath(settings.fileName);
    if (!current.empty()) return current;
    if (!frontEnd.prompts) return std::nullopt;
    return SpecifyCacheFile(*frontEnd.prompts,
                            ownNode ? std::wstring_view(ownNode->GetName()) : kDefaultCacheFileName,
                            ownNode != nullptr);
}

class RecordRun {
public:
    RecordRun(RecordingObject& object, const RecordSettings& settings, bool quiet, const RecordFrontEnd& frontEnd)
        : object_(object), settings_(settings), progress_(object.progress()), quiet_(quiet), ui_(frontEnd) {}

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
    // reason: the system's (errno), named after the error's own text; 0 for none.
    bool writeFailed(int error, int reason = 0) const {
        if (!quiet_ && ui_.messages && object_.hasRolloutWindow() && error != kErrCancelled)
            ui_.messages->error(WriteErrorText(error, reason), kWriteErrorCaption);
        return false;
    }
    // progress and status for one phase
    void setPhase(std::wstring_view format) {
        progress_.SetProgressFormat(std::wstring(format));
        progress_.SetStatusText(std::wstring(kStatusSaving));
    }
    // The new cache and library are written, then replace the old ones together.
    bool writeFiles(const std::filesystem::path& target, const Matrix3& reference, const RecordTimeline& timeline,
                    const std::vector<RecordElement>& accepted, std::vector<std::unique_ptr<Mesh>>& meshes,
                    const DeformSection& deformSection);

    RecordingObject& object_;
    const RecordSettings& settings_;
    ProgressState& progress_;
    bool quiet_;
    const RecordFrontEnd& ui_;
    std::vector<CacheUser> replacedUsers_; // the registry users of the old file
};

bool RecordRun::writeFiles(const std::filesystem::path& target, const Matrix3& reference,
                           const RecordTimeline& timeline, const std::vector<RecordElement>& accepted,
                           std::vector<std::unique_ptr<Mesh>>& meshes, const DeformSection& deformSection) {
    // One guard from the first byte to the replace: a cancel (Escape, Ctrl-C) at any point
    // before the new files replace the old ones leaves the old ones.
    struct Guarded {
        LongOperationGuard& guard;
        ~Guarded() { guard.end(); }
    } guarded{object_.guard()};
    guarded.guard.begin();
    FileReplacement files;
    StagedFile* cache = files.stage(target);
    if (!cache) return writeFailed(kErrFileNotFound, files.error());
    tsCacheWriter writer(cache->path(), reference, timeline.start, timeline.end, timeline.step, 2);
    for (size_t i = 0; i < accepted.size(); ++i)
        writer.addElement(accepted[i].node, std::move(meshes[i]));
    writer.setProgressCallback(progress_.Callback());
    setPhase(kProgressWritingCache);
    bool ok = writer.write(accepted);
    int error = writer.errorCode(), reason = writer.systemError();
    // The writer names the material after the file it writes, which is the temporary one.
    const std::shared_ptr<Mtl> material = writer.combinedMaterial();
    if (material) material->SetName(CacheMaterialName(target));
    if (ok && settings_.writeDeform) {
        if (const int code = AppendDeformSection(deformSection, cache->path()); code != kErrNone) {
            ok = false;
            error = code;
            reason = errno;
        }
    }

    // The library replaces the old one together with the cache, and goes with it when there
    // is none to save; a library that cannot be written fails the run.
    const std::filesystem::path library = tsCacheReader::MaterialLibraryPath(target);
    if (ok && (!material || !settings_.saveMaterial)) {
        files.removeOnCommit(library);
    } else if (ok) {
        StagedFile* lib = files.stage(library);
        if (!lib || !SaveCacheMaterialLibrary(material, *lib)) {
            ok = false;
            error = kErrFile;
            reason = lib ? lib->error() : files.error();
        }
    }
    progress_.Reset();
    GetCOREInterface()->RemoveTempPrompt();
    if (!ok) return writeFailed(error, reason);

    // Readers let go of the old file before it is replaced (a reader may hold it open); they
    // come back to whichever file is there afterwards.
    CacheReaderRegistry& registry = CacheReaderRegistry::instance();
    replacedUsers_ = registry.releasePath(target);
    if (!files.commit([&guarded] { return guarded.guard.poll(); })) {
        for (CacheUser user : replacedUsers_)
            if (user && user->owner) user->owner->cacheFileReplaced();
        return files.cancelled() ? writeFailed(kErrCancelled) : writeFailed(kErrFile, files.error());
    }
    return true;
}

bool RecordRun::run(const std::optional<std::wstring>& name) {
    Interface* ip = GetCOREInterface();
    const TimeValue tpf = ip->GetTicksPerFrame();
    const RecordRange& range = settings_.range;
    const RecordTimeline timeline = MakeRecordTimeline(range, tpf);
    const bool withDeform = settings_.writeDeform;
    Object& self = object_.playbackObject();

    std::vector<RecordElement> table = BuildElementTable(CollectRecordCandidates(self, settings_.nodes), range,
                                                         settings_.writeTopology, tpf);
    if (refused(CheckRecordLimits(EstimateRecording(table, timeline, withDeform), ui_.limits))) return false;
    DeformAnalysis deformation;
    if (withDeform) {
        setPhase(kProgressAnalyzingScene);
        object_.guard().begin();
        deformation = AnalyzeDeformation(table, timeline, progress_.Callback());
        object_.guard().end();
        progress_.Reset();
    }
    if (table.empty()) return nothingToCache();
    // In the order the analysis left: the writer combines the materials in that order.
    if (refused(CheckMaterialIDs(CombinedMaterialIDs(table)))) return false;

    INode* ownNode = OwnNode(self);
    const std::optional<std::filesystem::path> target = ChooseTarget(settings_, name, ownNode, ui_);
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
    const Matrix3 reference = ownNode ? Inverse(ownNode->GetNodeTM(ip->GetTime())) : Matrix3();
    if (!writeFiles(*target, reference, timeline, accepted, meshes, deformation.section)) return false;

    // The object points at the new file first, so the reader attached for it below is the
    // one it goes on playing: the finished cache is parsed once.
    object_.recorded(range, *target);
    PlaybackState& state = object_.playbackState();
    std::vector<CacheUser>& users = replacedUsers_;
    const tsCacheReader* reader = object_.reader();
    if (reader && !reader->hasFailed()) ApplyMaterials(&state, kRecordingMaterialOptions);
    if (std::find(users.begin(), users.end(), &state) == users.end()) users.push_back(&state);
    for (CacheUser user : users)
        if (user && user->owner) user->owner->cacheFileReplaced();
    self.NotifyDependents(REFMSG_CHANGE, PART_GEOM);
    undoOff.resume();

    if (settings_.clearNodeList) object_.emptyNodeList();
    return true;
}

} // namespace

bool RecordCache(RecordingObject& object, const RecordSettings& settings, const std::optional<std::wstring>& fileName,
                 bool quiet, const RecordFrontEnd& frontEnd) {
    RecordRun run(object, settings, quiet, frontEnd);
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
