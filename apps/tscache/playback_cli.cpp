/*
 * Turns playback options into an object in a scene, then opens its cache and builds its mesh.
 * AddPlaybackOptions fills a PlaybackCli, and the session's constructor either sets up a new
 * object from it, with LoadGroups adding the groups, or loads a stored one through PlayStored. A
 * scene that cannot be played leaves its reason in sceneError_, and object may then be null. So
 * OpenReader has to return a reader before Build is called. It may also change the scene's frame
 * rate, on which FrameToTicks depends.
 */
#include "apps/tscache/playback_cli.h"

#include "apps/tscache/progress_bar.h"
#include "apps/tscache/scene_cli.h"
#include "host/scene/scene.h"
#include "host/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace tscache {

using namespace TesselTools;

namespace {

// The command line accepts just the keys of these maps (IsMember over Keys), so the at() lookups
// in the session's constructor find their entry. A PlaybackCli filled in another way has to keep
// to the same names.
const std::map<std::string, int> kOrtNames = {{"hide", kOrtHide}, {"hold", kOrtHold}, {"loop", kOrtLoop},
                                              {"pingpong", kOrtPingPong}};
const std::map<std::string, int> kLoadNames = {{"stream", kLoadStream}, {"per-sample", kLoadPerSample},
                                               {"preload", kLoadPreLoad}};
// The numbers are written straight into the unit scale parameters. Inches is 0, which is also what
// the constructor writes for a side that was not given.
const std::map<std::string, int> kUnitNames = {{"inches", 0},      {"feet", 1},   {"miles", 2},     {"millimeters", 3},
                                               {"centimeters", 4}, {"meters", 5}, {"kilometers", 6}};

std::vector<std::string> Keys(const std::map<std::string, int>& m) {
    std::vector<std::string> k;
    for (const auto& [name, value] : m) k.push_back(name);
    return k;
}

// to_chars without a format gives the shortest text that reads back as the same double. That takes
// at most 24 characters, so the buffer cannot run out and the error code needs no check.
std::string NumberText(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// A number field of a group, or fallback when the group has none. JSON numbers are doubles:
// converting one past the range of the field's type is undefined, so the range is checked
// first and a value outside it is refused by name.
double GroupNumber(const nlohmann::json& g, const char* field, double fallback, double min, double max,
                   const std::string& where, bool integer = false) {
    if (!g.contains(field)) return fallback;
    const nlohmann::json& v = g[field];
    if (!v.is_number()) throw UsageError(where + ": " + field + " must be a number");
    const double d = v.get<double>();
    // Written as a negated in-range test so that a NaN would be refused too. With integer set, 3.0
    // passes and 3.5 does not.
    if (!(d >= min && d <= max) || (integer && d != std::floor(d)))
        throw UsageError(where + ": " + field + " " + v.dump() + " is not " + (integer ? "a whole number " : "") +
                         "in " + NumberText(min) + ".." + NumberText(max));
    return d;
}

// A group without the key gets an empty list. Indices are held to the range of int32_t here;
// whether the cache has such an element is tested by CheckGroupElements once the cache is open.
std::vector<int32_t> GroupElements(const nlohmann::json& g, const std::string& where) {
    std::vector<int32_t> out;
    if (!g.contains("elements")) return out;
    if (!g["elements"].is_array()) throw UsageError(where + ": elements must be an array of element indices");
    for (const nlohmann::json& e : g["elements"]) {
        // The element is wrapped in an object of its own so that GroupNumber can check it and name
        // "elements" in its message.
        const nlohmann::json item = {{"elements", e}};
        out.push_back(int32_t(GroupNumber(item, "elements", 0, 0, std::numeric_limits<int32_t>::max(), where, true)));
    }
    return out;
}

// The stored object plays as it is: every option that would set one of its parameters, the
// scene's frame rate or its groups is refused beside --scene.
void AddSceneInput(CLI::App& cmd, PlaybackCli& o) {
    auto* scene = cmd.add_option("--scene", o.sceneFile, "Play the cache object stored in this scene (.tss)");
    cmd.add_option("--node", o.node, "The node of --scene whose cache object plays")->needs(scene);
    // --render and --threads are not listed, so they still apply to a stored object.
    for (const char* name : {"FILE", "--fps", "--play-start", "--play-speed", "--play-fps", "--reverse", "--play-frame",
                             "--in-ort", "--out-ort", "--box", "--no-interpolate", "--load-type", "--scale-from",
                             "--scale-to", "--cache-units", "--scene-units", "--groups"})
        scene->excludes(cmd.get_option(name));
}

} // namespace

void AddPlaybackOptions(CLI::App& cmd, PlaybackCli& o, bool sceneInput) {
    // With sceneInput, CLI11 cannot demand FILE, since --scene may stand in for it. The session's
    // constructor refuses a command line that has neither.
    cmd.add_option("FILE", o.file, "Cache file (.tsc)")->required(!sceneInput);
    cmd.add_option("--fps", o.fps, "Scene frame rate (ticks per frame 4800/N); default: the cache's own rate")
        ->check(CLI::Range(1, 4800));
    cmd.add_option("--play-start", o.playStart, "Scene frame at which play starts")
        ->check(CLI::Range(-kFrameLimit, kFrameLimit));
    cmd.add_option("--play-speed", o.playSpeed, "Playback speed")->check(FiniteRange(-999999, 999999));
    cmd.add_option("--play-fps", o.playFPS, "Playback frame rate")->check(CLI::Range(1, 999999));
    cmd.add_flag("--reverse", o.reverse, "Play backwards from the last sample");
    cmd.add_option("--play-frame", o.playFrame, "Show this cache frame at every time (playback graph)")
        ->check(FiniteRange(-kFrameLimit, kFrameLimit));
    cmd.add_option("--in-ort", o.inORT, "Before the range: hide, hold, loop, pingpong")
        ->check(CLI::IsMember(Keys(kOrtNames)));
    cmd.add_option("--out-ort", o.outORT, "After the range: hide, hold, loop, pingpong")
        ->check(CLI::IsMember(Keys(kOrtNames)));
    cmd.add_flag("--box", o.box, "Bounding boxes instead of meshes");
    cmd.add_flag("--no-interpolate", o.noInterpolate, "Show the earlier sample instead of blending two");
    cmd.add_flag("--render", o.render, "Evaluate with the render settings");
    cmd.add_option("--load-type", o.loadType, "stream, per-sample or preload")->check(CLI::IsMember(Keys(kLoadNames)));
    // The stored parameters keep their meaning (scenes rely on it); the help says the factor.
    auto* from = cmd.add_option("--scale-from", o.scaleFrom,
                                "Unit scale parameter From: the cache is multiplied by the length of the To unit over "
                                "this one's (--scale-from meters --scale-to centimeters: 0.01); default inches")
                     ->check(CLI::IsMember(Keys(kUnitNames)));
    auto* to = cmd.add_option("--scale-to", o.scaleTo, "Unit scale parameter To (see --scale-from); default inches")
                   ->check(CLI::IsMember(Keys(kUnitNames)));
    auto* cacheUnits = cmd.add_option("--cache-units", o.cacheUnits,
                                      "The unit the cache's coordinates are in; with --scene-units, a meters cache "
                                      "in a centimeters scene plays 100 times larger")
                           ->check(CLI::IsMember(Keys(kUnitNames)));
    auto* sceneUnits = cmd.add_option("--scene-units", o.sceneUnits, "The unit of the scene the cache plays in")
                           ->check(CLI::IsMember(Keys(kUnitNames)));
    cacheUnits->needs(sceneUnits);
    sceneUnits->needs(cacheUnits);
    // Both pairs end up in the same two scale parameters, so a command line may use one pair or
    // the other.
    for (auto* unit : {cacheUnits, sceneUnits}) unit->excludes(from)->excludes(to);
    cmd.add_option("--groups", o.groupsFile, "Element groups to create first (JSON)")->check(ExistingRegularFile);
    // Has to follow the registrations above: it looks up the options it excludes by name, and
    // CLI11 throws for a name that is not registered yet.
    if (sceneInput) AddSceneInput(cmd, o);
    // 0 stands for every core; the help says so in words.
    cmd.add_option("--threads", o.threads, "Threads that move the elements")
        ->check(CLI::Range(1, 256))
        ->default_str("all cores");
}

namespace {
// The tool owns its process, so unlike the object in a host it uses every core by default;
// the mesh is the same for any count.
int BuildThreads(const PlaybackCli& o) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    return o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
}
} // namespace

// A stored scene returns early, with the thread count as the one setting applied to its object
// here. A FILE gets a new object, where a timing option that was left out leaves its parameter at
// the object's default.
PlaybackSession::PlaybackSession(const PlaybackCli& o) : render(o.render) {
    // 30 is a start value. When a FILE plays without --fps, OpenReader replaces it with the
    // cache's rate if a scene can run at that rate.
    scene.SetFrameRate(o.fps.value_or(30));
    fpsGiven_ = o.fps.has_value();
    playsStored_ = !o.sceneFile.empty();
    groupsFile_ = o.groupsFile;
    // Set before an object is created or a scene loaded, and cleared by the destructor. The
    // pointer refers to a member of this session, which therefore must not be copied or moved.
    SetCOREInterface(&scene);
    if (!o.sceneFile.empty()) {
        PlayStored(o);
        // PlayStored may have failed and left object null; the reason then waits in sceneError_
        // for OpenReader.
        if (object) object->setBuildThreads(BuildThreads(o));
        return;
    }
    if (o.file.empty()) throw UsageError("give a cache FILE or --scene SCENE.tss");
    object = std::make_unique<tsCache_obj>();
    IParamBlock2& b = object->params();
    b.SetValue(pb_fileName, 0, FromUTF8Path(o.file));
    if (o.playStart) b.SetValue(pb_playStart, 0, *o.playStart);
    if (o.playSpeed) b.SetValue(pb_playSpeed, 0, *o.playSpeed);
    if (o.playFPS) b.SetValue(pb_playFPS, 0, *o.playFPS);
    if (o.reverse) b.SetValue(pb_playReverse, 0, 1);
    if (o.playFrame) {
        // The fixed frame is played through the playback graph, so the graph has to be switched on
        // along with it.
        b.SetValue(pb_playUseGraph, 0, 1);
        b.SetValue(pb_playFrame, 0, *o.playFrame);
    }
    if (!o.inORT.empty()) b.SetValue(pb_playInORT, 0, kOrtNames.at(o.inORT));
    if (!o.outORT.empty()) b.SetValue(pb_playOutORT, 0, kOrtNames.at(o.outORT));
    // Just the variant that Build will use is set: render parameters with --render, viewport ones
    // without. Box and interpolation are written in both states, so the result does not rest on
    // the parameters' defaults.
    b.SetValue(o.render ? pb_rendBoxMode : pb_vpBoxMode, 0, o.box ? 1 : 0);
    b.SetValue(o.render ? pb_rendInterpolate : pb_vpInterpolate, 0, o.noInterpolate ? 0 : 1);
    if (!o.loadType.empty()) b.SetValue(pb_loadTypeLocal, 0, kLoadNames.at(o.loadType));
    // The factor is the length of To over that of From, so a cache in U played in a scene in
    // V needs From = V and To = U.
    const std::string& unitFrom = o.cacheUnits.empty() ? o.scaleFrom : o.sceneUnits;
    // For --cache-units meters --scene-units centimeters, From becomes centimeters and To meters:
    // 1 m over 1 cm, a factor of 100. The two options need each other, so testing cacheUnits is
    // enough to tell which pair was given.
    const std::string& unitTo = o.cacheUnits.empty() ? o.scaleTo : o.cacheUnits;
    if (!unitFrom.empty() || !unitTo.empty()) {
        b.SetValue(pb_scaleUnitsFrom, 0, unitFrom.empty() ? 0 : kUnitNames.at(unitFrom));
        b.SetValue(pb_scaleUnitsTo, 0, unitTo.empty() ? 0 : kUnitNames.at(unitTo));
        object->updateUnitScale();
    }
    if (!o.groupsFile.empty()) LoadGroups(o.groupsFile, *object);
    object->setBuildThreads(BuildThreads(o));
}

// Failures found here go into sceneError_ instead of being thrown, because only OpenReader knows
// whether to report them as JSON.
void PlaybackSession::PlayStored(const PlaybackCli& o) {
    RegisterPluginClasses(scene);
    sceneError_ = LoadSceneInto(scene, o.sceneFile);
    if (!sceneError_.empty()) return;
    node = CacheNode(scene, o.node);
    if (!node) {
        sceneError_ = o.sceneFile + ": no node of the scene shows a cache object";
        return;
    }
    // The session shares ownership with the node. The cast gives null both for a node that has no
    // object to share and for an object of another type.
    object = std::dynamic_pointer_cast<tsCache_obj>(node->ShareObject());
    // The two failures differ: here object is null, while an empty file name below leaves it set.
    // Test sceneError_, not object, to learn whether the scene can be played.
    if (!object) sceneError_ = o.sceneFile + ": node " + Utf8(node->GetName()) + " does not own its cache object";
    else if (object->params().GetStr(pb_fileName).empty())
        sceneError_ = o.sceneFile + ": the cache object of node " + Utf8(node->GetName()) + " plays no cache file";
}

PlaybackSession::~PlaybackSession() {
    // The order matters: the session drops its share first, then the nodes drop theirs, and only
    // then is the core interface cleared.
    object.reset();
    // A loaded scene's objects go while their interface is still the core one.
    scene.GetScene().DeleteAllNodes();
    SetCOREInterface(nullptr);
}

tsCacheReader* PlaybackSession::OpenReader(bool json) {
    // Comes before any use of object, which may be null when there is a scene error.
    if (!sceneError_.empty()) {
        ReportSceneError(sceneError_, json);
        return nullptr;
    }
    tsCacheReader* reader = object->reader();
    if (!reader) throw UsageError("no cache file given");
    if (!reader->isLoaded()) {
        ReportCacheError(*reader, json);
        return nullptr;
    }
    if (sceneError_.empty() && !fpsGiven_ && !playsStored_) {
        // A header's rate outside what a scene can run at is left at the default.
        const int32_t rate = reader->cacheFrameRate();
        // At 25 frames per second a frame is 4800/25 = 192 ticks, against 160 at the start value
        // of 30. Anything the object worked out at the old rate no longer fits, so it is
        // invalidated. An explicit --fps and the rate of a stored scene are left alone.
        if (rate >= 1 && rate <= 4800 && rate != scene.GetFrameRate()) {
            scene.SetFrameRate(rate);
            object->invalidate();
        }
    }
    // The earliest point at which the element count is known, since it comes from the loaded
    // cache.
    if (!groupsFile_.empty()) CheckGroupElements(groupsFile_, *object, reader->cacheNumNodes());
    return reader;
}

TimeValue PlaybackSession::FrameToTicks(double frame, const std::string& option) const {
    return FrameTicks(frame, scene.GetTicksPerFrame(), option);
}

// Needs a non-null object, so call it after OpenReader has returned a reader.
bool PlaybackSession::Build(TimeValue t, const std::function<void()>& whileBuilt) {
    ProgressBar bar("Reading Cache");
    ProgressState& progress = object->progress();
    // The hook holds references to the local bar and to the object's progress state. It draws only
    // while progress is running, so a build that reads nothing ahead does not update the bar.
    progress.SetRepaintHook([&] {
        if (progress.running()) bar.update(uint64_t(progress.done()), uint64_t(progress.total()));
    });
    // RenderBegin and RenderEnd bracket the build and whileBuilt, so the callback sees the mesh
    // that was made with the render settings. Work that needs that mesh belongs in the callback,
    // not after the return.
    if (render) object->RenderBegin(t);
    object->UpdateMesh(t);
    if (whileBuilt && object->meshValid()) whileBuilt();
    if (render) object->RenderEnd(t);
    // Removed before bar goes out of scope, as the object outlives this call and would otherwise
    // call into a dead bar.
    progress.SetRepaintHook(nullptr);
    bar.finish();
    return object->meshValid();
}

namespace {

// The keys a group may have. "identifier" is what scene info prints beside them; it is
// taken as a remark, since a new group gets an identifier of its own.
const std::set<std::string> kGroupKeys = {"name", "mode", "elements", "enabled", "delay", "groupMatID",
                                          "respectActivation", "deleteByDistance", "deleteDistance",
                                          "deleteByAge", "deleteAge", "frame", "identifier"};

// A groups file is a few lines a user wrote; a larger one is no groups file.
constexpr std::uintmax_t kMaxGroupsFileBytes = 64u << 20;

// Without this test a misspelled key would go unnoticed and its field would take the default.
void CheckGroupKeys(const nlohmann::json& g, const std::string& where) {
    for (const auto& [key, value] : g.items())
        if (!kGroupKeys.count(key)) throw UsageError(where + ": unknown key '" + key + "'");
}

// Only JSON true and false are taken; 0, 1 and "true" are refused.
bool GroupFlag(const nlohmann::json& g, const char* field, bool fallback, const std::string& where) {
    if (!g.contains(field)) return fallback;
    if (!g[field].is_boolean()) throw UsageError(where + ": " + field + " must be true or false");
    return g[field].get<bool>();
}

// A missing key and an empty string look the same to the caller. For a name that does no harm,
// since AddGroup refuses an empty one either way.
std::string GroupText(const nlohmann::json& g, const char* field, const std::string& where) {
    if (!g.contains(field)) return "";
    if (!g[field].is_string()) throw UsageError(where + ": " + field + " must be a string");
    return g[field].get<std::string>();
}

nlohmann::json ReadGroupsFile(const std::string& path) {
    std::error_code ec;
    // The size is checked before parsing, so an oversized file is refused without being read into
    // memory.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) throw UsageError(path + ": " + ec.message());
    if (size > kMaxGroupsFileBytes) throw UsageError(path + ": larger than a groups file can be (64 MB)");
    std::ifstream in(path);
    try {
        return nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        throw UsageError(path + ": not valid JSON: " + e.what());
    }
}

// Appends the group first and then fills it in, so a bad field throws with the group already in
// the list. A caller that catches the error should drop the object rather than play it.
void AddGroup(const nlohmann::json& g, const std::string& path, tsCache_obj& object) {
    ElementGroupList& groups = object.playbackState().groups;
    // Taken before the append, so the size is the zero-based position this group is about to get.
    const std::string where = path + ": group " + std::to_string(groups.size());
    if (!g.is_object()) throw UsageError(where + ": expected an object");
    CheckGroupKeys(g, where);
    const std::string nameText = GroupText(g, "name", where);
    const std::wstring name = FromUTF8(nameText);
    if (!groups.appendNamed(name)) throw UsageError(path + ": group name '" + nameText + "' is empty or repeated");
    ElementGroup& group = groups[groups.size() - 1];
    if (g.contains("mode")) {
        const std::string modeText = GroupText(g, "mode", where);
        const auto mode = GroupModeFromScriptName(FromUTF8(modeText));
        if (!mode) throw UsageError(where + ": unknown group mode '" + modeText + "'");
        group.setMode(*mode);
    }
    group.setEnabled(GroupFlag(g, "enabled", true, where));
    group.setDelay(float(GroupNumber(g, "delay", 0, -kFrameLimit, kFrameLimit, where)));
    // The file counts material IDs from 1 and the group stores them from 0: 1 becomes 0, which is
    // also the default. The upper bound is one above kMaxGroupMatID for the same reason.
    group.setGroupMatID(int32_t(GroupNumber(g, "groupMatID", 1, 1, ElementGroup::kMaxGroupMatID + 1, where, true)) - 1);
    group.setRespectActivation(GroupFlag(g, "respectActivation", true, where));
    group.setDeleteByDistance(GroupFlag(g, "deleteByDistance", false, where));
    group.setDeleteDistance(float(GroupNumber(g, "deleteDistance", 0, -1e30, 1e30, where)));
    group.setDeleteByAge(GroupFlag(g, "deleteByAge", false, where));
    group.setDeleteAge(float(GroupNumber(g, "deleteAge", 0, -kFrameLimit, kFrameLimit, where)));
    groups.assignElements(name, ElementSet(GroupElements(g, where)), false);
    // Each group has its entry in the frame table, at its list position.
    IParamBlock2& b = object.params();
    // The table is resized before the write so that the entry exists: for the third group the
    // count becomes 3 and index 2 is set. A group without "frame" still gets its entry, with 0.
    b.SetCount(pb_elementFrames, groups.size());
    b.SetValue(pb_elementFrames, 0, float(GroupNumber(g, "frame", 0, -kFrameLimit, kFrameLimit, where)),
               groups.size() - 1);
}

} // namespace

void LoadGroups(const std::string& path, tsCache_obj& object) {
    const nlohmann::json j = ReadGroupsFile(path);
    if (!j.is_array()) throw UsageError(path + ": expected an array of groups");
    try {
        // A UsageError from AddGroup already names the file and passes through; only the JSON
        // library's own exceptions are given the path below.
        for (const auto& g : j) AddGroup(g, path, object);
    } catch (const nlohmann::json::exception& e) {
        throw UsageError(path + ": " + e.what());
    }
    // Loading ends with no group selected, and the object is invalidated so that the next build
    // takes the new groups into account.
    object.playbackState().groups.deselect();
    object.invalidate();
}

// Stops at the first index that is too high: with 10 elements, 9 passes and 10 is refused.
// Negative indices are not tested here, as GroupElements has already refused them.
void CheckGroupElements(const std::string& path, const tsCache_obj& object, int32_t numElements) {
    const ElementGroupList& groups = object.playbackState().groups;
    for (int i = 0; i < groups.size(); ++i)
        for (const int32_t e : groups[i].elements().values())
            if (e >= numElements)
                throw UsageError(path + ": group " + std::to_string(i) + " (" + Utf8(groups[i].name()) + "): element " +
                                 std::to_string(e) + " is past the cache's " + std::to_string(numElements) +
                                 " elements (0 to " + std::to_string(numElements - 1) + ")");
}

} // namespace tscache
