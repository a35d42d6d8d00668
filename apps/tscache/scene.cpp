// tscache scene: scene files (.tss) holding cache objects.
//   scene new OUT.tss --cache FILE.tsc [--node NAME] [--fps N] [--force] [--json]
//   scene info SCENE.tss [--json]
//   scene set SCENE.tss NODE PARAM=VALUE ... [--json]
//   scene groups SCENE.tss NODE --groups GROUPS.json [--json]
// With --json each prints on stdout what it made or changed, as scene info shows it.
// Every command that writes saves the whole scene through a synced temporary file renamed
// over the old one (SaveScene), so a failure leaves the previous file as it was.

#include "apps/tscache/commands.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/scene_cli.h"
#include "apps/tscache/scene_params.h"
#include "host/assets.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "plugin/group_operations.h"

#include <iostream>
#include <span>
#include <sstream>

namespace tscache {

using namespace TesselTools;

namespace {

using Json = nlohmann::ordered_json;

// Groups in the form eval --groups reads, with every field of the group.
Json GroupsJson(const tsCache_obj& obj) {
    // The result is an array in the order of the object's group list, which PrintCacheObject reads
    // back by key. A key renamed here must be renamed there as well.
    Json list = Json::array();
    const ElementGroupList& groups = obj.playbackState().groups;
    // A group's frame is not kept in the group but in this parameter block, at the group's index.
    // If the list there is shorter than the group list, the frame is written as null.
    const IParamBlock2& b = obj.params();
    for (int32_t i = 0; i < groups.size(); ++i) {
        const ElementGroup& g = groups[i];
        const std::wstring_view mode = GroupModeScriptName(g.mode());
        // The material ID is held from 0 and shown from 1, so a held 2 appears as 3.
        list.push_back({
            {"name", Utf8(g.name())},
            {"identifier", Utf8(g.identifier())},
            // A stored mode outside the known ones shows as its number.
            {"mode", mode.empty() ? Json(int32_t(g.mode())) : Json(Utf8(std::wstring(mode)))},
            {"enabled", g.enabled()},
            {"delay", JsonFloat(g.delay())},
            {"frame", i < b.Count(pb_elementFrames) ? JsonFloat(b.GetFloat(pb_elementFrames, 0, i)) : Json(nullptr)},
            {"groupMatID", g.groupMatID() + 1},
            {"respectActivation", g.respectActivation()},
            {"deleteByDistance", g.deleteByDistance()},
            {"deleteDistance", JsonFloat(g.deleteDistance())},
            {"deleteByAge", g.deleteByAge()},
            {"deleteAge", JsonFloat(g.deleteAge())},
            {"elements", g.elements().toVector()},
        });
    }
    return list;
}

// A node without an object gives JSON null, which PrintScene tests for before it reads the class.
Json ObjectJson(const Interface& ip, const Object* object) {
    if (!object) return nullptr;
    const Class_ID id = object->ClassID();
    Json j = {{"class", ClassNameOf(ip, *object)},
              {"superClassID", object->SuperClassID()},
              {"classID", {id.PartA(), id.PartB()}}};
    // Only cache objects get the further keys. Other objects stop at their class and IDs, so
    // readers of this JSON must not expect "parameters" or "groups" on every object.
    if (const auto* cache = dynamic_cast<const tsCache_obj*>(object)) {
        j["cacheFile"] = Utf8(cache->params().GetStr(pb_fileName));
        j["parameters"] = ParamsJson(cache->params());
        j["animated"] = AnimatedParamsJson(cache->params());
        j["groups"] = GroupsJson(*cache);
        j["selection"] = cache->elementSelection().toVector();
    }
    return j;
}

// Nodes are listed in the order Nodes() returns them. PrintScene depends on that, as it pairs
// entry i with node i.
Json SceneJson(Interface& ip, const std::string& path) {
    Json nodes = Json::array();
    for (const INode* node : ip.GetScene().Nodes()) {
        // The parent is given by name, and a node without one gets null.
        const INode* parent = node->GetParentNode();
        const Mtl* mtl = node->GetMtl().get();
        nodes.push_back({{"name", Utf8(node->GetName())},
                         {"parent", parent ? Json(Utf8(parent->GetName())) : Json(nullptr)},
                         {"object", ObjectJson(ip, node->GetObjectRef())},
                         {"material", mtl ? Json(ClassNameOf(ip, *mtl)) : Json(nullptr)}});
    }
    // Start, end and current time are written in ticks here, while PrintScene divides them into
    // frames for reading.
    const Interval range = ip.GetAnimRange();
    return {{"path", path},
            {"frameRate", ip.GetFrameRate()},
            {"animStart", range.Start()},
            {"animEnd", range.End()},
            {"time", ip.GetTime()},
            {"nodes", std::move(nodes)}};
}

// Element indices as runs: "0-3, 7, 9-12".
std::string RunsText(std::span<const int32_t> values) {
    // An empty list would otherwise leave a blank after the label in the printed text.
    if (values.empty()) return "none";
    std::ostringstream out;
    // Each round takes one run: j moves on as long as the next value is exactly one higher. Only
    // ascending input forms runs; 3, 2, 1 would print as three single numbers.
    for (size_t i = 0; i < values.size();) {
        size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        out << (i ? ", " : "") << values[i];
        // Runs of two are joined as well, so 4, 5 prints as "4-5".
        if (j > i) out << '-' << values[j];
        i = j + 1;
    }
    return out.str();
}

// Strings are shown without their JSON quotes, and everything else as JSON text, so a null prints
// as "null". The replace handler puts a substitute character for invalid UTF-8, where the default
// handler would throw.
std::string Text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The parameters and the selection are read from the object, the cache file, the animated list and
// the groups from j. The caller must therefore pass the JSON made from this same object, or the
// two halves would not match.
void PrintCacheObject(const tsCache_obj& obj, const Json& j) {
    std::cout << "    cache file   " << Text(j["cacheFile"]) << '\n';
    const ParamBlockDesc2& desc = obj.params().GetDesc();
    // Walks the parameter description, so a parameter added to the block appears here without a
    // change to this function.
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        std::string name = Utf8(def.name);
        // Short names are padded to 22 characters to line up the values. A longer name keeps its
        // full length and pushes its value to the right.
        name.resize(std::max<size_t>(name.size(), 22), ' ');
        std::cout << "    " << name << ' ' << ParamText(obj.params(), def) << '\n';
    }
    if (!j["animated"].empty()) std::cout << "    animated     " << Text(j["animated"]) << '\n';
    std::cout << "    groups       " << j["groups"].size() << '\n';
    for (const Json& g : j["groups"]) {
        // The delete thresholds are printed even when they are off, and "(on)" marks those in
        // force. A frame held as null shows as "null".
        std::cout << "      " << Text(g["name"]) << ": " << Text(g["mode"]) << (g["enabled"].get<bool>() ? "" : " (disabled)")
                  << ", delay " << Text(g["delay"]) << ", frame " << Text(g["frame"]) << ", material ID "
                  << g["groupMatID"] << (g["respectActivation"].get<bool>() ? ", respects activation" : "")
                  << ", delete distance " << Text(g["deleteDistance"]) << (g["deleteByDistance"].get<bool>() ? " (on)" : "")
                  << ", delete age " << Text(g["deleteAge"]) << (g["deleteByAge"].get<bool>() ? " (on)" : "")
                  << ", elements " << RunsText(g["elements"].get<std::vector<int32_t>>()) << '\n';
    }
    std::cout << "    selection    " << RunsText(obj.elementSelection().values()) << '\n';
}

// Prints the same facts as the JSON form, taken partly from j and partly from the interface. Both
// must describe the same scene, with no change between building j and this call.
void PrintScene(Interface& ip, const Json& j) {
    // Whole-number division drops part frames: with 160 ticks a frame, time 400 prints as frame 2.
    const TimeValue tpf = ip.GetTicksPerFrame();
    std::cout << Text(j["path"]) << '\n'
              << "  " << ip.GetFrameRate() << " fps, frames " << ip.GetAnimRange().Start() / tpf << " to "
              << ip.GetAnimRange().End() / tpf << ", at frame " << ip.GetTime() / tpf << '\n'
              << "  nodes " << ip.GetScene().NumNodes() << '\n';
    const std::vector<INode*> nodes = ip.GetScene().Nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Relies on SceneJson having listed the nodes in this same order.
        const Json& n = j["nodes"][i];
        std::cout << "  node " << Text(n["name"]);
        if (!n["parent"].is_null()) std::cout << " (child of " << Text(n["parent"]) << ')';
        std::cout << ": " << (n["object"].is_null() ? "no object" : Text(n["object"]["class"]));
        if (!n["material"].is_null()) std::cout << ", material " << Text(n["material"]);
        std::cout << '\n';
        // A node whose object is not a cache object gives null here and gets just its one line.
        if (const tsCache_obj* cache = CacheObjectOf(nodes[i])) PrintCacheObject(*cache, n["object"]);
    }
}

// The options of scene new. AddNew shares one instance between the parser and the command that
// runs afterwards.
struct NewCli {
    std::string out, cache, node;
    int fps = 30;
    bool force = false, json = false;
};

// What a writing command changed in one node, as scene info shows that node.
Json ChangedJson(Interface& ip, const std::string& path, const INode& node) {
    // Built from the live node, so callers use it once the change is made and the save has
    // succeeded.
    return {{"path", path}, {"node", Utf8(node.GetName())}, {"object", ObjectJson(ip, node.GetObjectRef())}};
}

// Everything that can refuse the command comes before Save: the existing file, the unreadable
// cache and the empty name. None of these cases leaves a scene file behind.
int RunNew(const NewCli& cli) {
    std::error_code ec;
    // With the error code argument, exists() returns false instead of throwing when the path
    // cannot be examined, and the command goes on to the save.
    if (!cli.force && std::filesystem::exists(std::filesystem::path(cli.out), ec)) {
        std::cerr << "tscache: " << cli.out << " already exists; pass --force to replace it\n";
        return kExitUsage;
    }
    // The object should play something: a cache that cannot be read is refused now.
    if (!OpenCache(cli.cache, cli.json)) return kExitCacheError;
    SceneSession session;
    // Set before the object is made, so that the object is created in a scene that already has its
    // final rate.
    session.ip.SetFrameRate(cli.fps);
    // A new object, as the create panel makes it: it takes the scene's animation range.
    auto object = std::make_shared<tsCache_obj>();
    // Stored as a full path, so the scene plays from any folder.
    const std::wstring file = WidePathText(GetFullFilePath(FromUTF8Path(cli.cache)));
    object->params().SetValue(pb_fileName, 0, file);
    // Without --node, a cache /data/smoke.tsc gives a node named "smoke". The two sources are
    // converted differently because one is a file system path and the other is UTF-8 text from the
    // command line.
    const std::wstring name =
        cli.node.empty() ? FromUTF8Path(std::filesystem::path(cli.cache).stem().string()) : FromUTF8(cli.node);
    // Checked on the final name, whichever of the two sources it came from.
    if (name.empty()) throw UsageError("--node must name the node");
    INode* node = session.ip.GetScene().CreateNode(object, name);
    // Saved before anything is printed, so the JSON and the closing message appear only for a
    // scene that was written.
    if (!session.Save(cli.out, cli.json)) return kExitCacheError;
    if (cli.json) PrintJson(ChangedJson(session.ip, cli.out, *node));
    std::cerr << "made " << cli.out << ": node " << Utf8(name) << " plays " << Utf8(file) << '\n';
    return kExitOk;
}

// Both outputs start from the same JSON value, which keeps the printed list and --json in step.
// The scene is only loaded, never saved.
int RunInfo(const std::string& path, bool json) {
    SceneSession session;
    if (!session.Load(path, json)) return kExitCacheError;
    const Json j = SceneJson(session.ip, path);
    if (json) PrintJson(j);
    else PrintScene(session.ip, j);
    return kExitOk;
}

// Changes the loaded scene in memory and writes it back to the same path in one save at the end.
int RunSet(const std::string& path, const std::string& nodeName, const std::vector<std::string>& assignments,
           bool json) {
    SceneSession session;
    if (!session.Load(path, json)) return kExitCacheError;
    INode* node = CacheNode(session.ip, nodeName);
    // The pointer is dereferenced without a test, so CacheNode must answer only with a node that
    // shows a cache object.
    tsCache_obj& obj = *CacheObjectOf(node);
    // Applied in the order given, so a later assignment to the same parameter wins. An exception
    // thrown here leaves the function before Save, and the file keeps its old content, including
    // for assignments already applied.
    for (const std::string& a : assignments) SetParam(obj, session.ip, a);
    if (!session.Save(path, json)) return kExitCacheError;
    if (json) PrintJson(ChangedJson(session.ip, path, *node));
    // Counts the assignments on the command line, so a parameter named twice counts twice.
    std::cerr << "set " << assignments.size() << " parameter" << (assignments.size() == 1 ? "" : "s") << " of "
              << nodeName << " in " << path << '\n';
    return kExitOk;
}

// The groups in the file replace the object's groups as a whole; nothing is merged. As in RunSet,
// the scene file changes only at the final save.
int RunGroups(const std::string& path, const std::string& nodeName, const std::string& groupsFile, bool json) {
    SceneSession session;
    if (!session.Load(path, json)) return kExitCacheError;
    INode* node = CacheNode(session.ip, nodeName);
    tsCache_obj& obj = *CacheObjectOf(node);
    // The old groups go first, so that only the groups from the file remain after loading.
    RemoveAllGroups(obj, false);
    // The element indices can be checked only against a loaded cache. When the object has no
    // loaded reader, the check below is skipped and the groups are still saved.
    LoadGroups(groupsFile, obj);
    if (tsCacheReader* reader = obj.reader(); reader && reader->isLoaded())
        CheckGroupElements(groupsFile, obj, reader->cacheNumNodes());
    // The scene keeps the groups' thresholds but not whether they are on.
    for (const ElementGroup& g : obj.playbackState().groups)
        if (g.deleteByAge() || g.deleteByDistance())
            std::cerr << "tscache: warning: group '" << Utf8(g.name())
                      << "': scenes do not keep deleteByAge and deleteByDistance; it loads with both off\n";
    if (!session.Save(path, json)) return kExitCacheError;
    if (json) PrintJson(ChangedJson(session.ip, path, *node));
    // Counted in the object after loading, not in the groups file.
    const int32_t n = obj.playbackState().groups.size();
    std::cerr << "stored " << n << " group" << (n == 1 ? "" : "s") << " in " << nodeName << " of " << path << '\n';
    return kExitOk;
}

// The options live in a shared pointer because the command runs after this function has returned.
// The parser callback only stores the job in run.
void AddNew(CLI::App& scene, Runner& run) {
    auto* cmd = scene.add_subcommand("new", "Make a scene with one node showing a cache object that plays a cache");
    auto cli = std::make_shared<NewCli>();
    cmd->add_option("OUT", cli->out, "Scene file to write (.tss)")->required();
    cmd->add_option("--cache", cli->cache, "Cache file the object plays (.tsc)")->required();
    cmd->add_option("--node", cli->node, "Name of the node (default: the cache file's name)");
    cmd->add_option("--fps", cli->fps, "Scene frame rate")->check(CLI::Range(1, 4800));
    cmd->add_flag("--force", cli->force, "Replace OUT when it exists");
    cmd->add_flag("--json", cli->json, "Print the new node and its cache object as JSON on stdout");
    cmd->callback([&run, cli] { run = [cli] { return RunNew(*cli); }; });
}

void AddInfo(CLI::App& scene, Runner& run) {
    auto* cmd = scene.add_subcommand("info", "List a scene's nodes and objects, with every cache object's settings");
    auto path = std::make_shared<std::string>();
    // Starts as false, since the flag writes to it only when --json is given.
    auto json = std::make_shared<bool>(false);
    cmd->add_option("SCENE", *path, "Scene file (.tss)")->required();
    cmd->add_flag("--json", *json, "Print JSON on stdout");
    cmd->callback([&run, path, json] { run = [path, json] { return RunInfo(*path, *json); }; });
}

void AddSet(CLI::App& scene, Runner& run) {
    auto* cmd = scene.add_subcommand("set", "Set parameters of a cache object by their script names, and save");
    // The type may be local to the function, as the lambdas need only the shared pointer to it.
    struct SetCli {
        std::string path, node;
        std::vector<std::string> assignments;
        bool json = false;
    };
    auto cli = std::make_shared<SetCli>();
    cmd->add_option("SCENE", cli->path, "Scene file (.tss)")->required();
    cmd->add_option("NODE", cli->node, "Node showing the cache object")->required();
    // Takes one or more assignments, as required() refuses an empty list, so RunSet has at least
    // one to apply.
    cmd->add_option("PARAM=VALUE", cli->assignments, "Parameters to set, by script name")->required();
    cmd->add_flag("--json", cli->json, "Print the node and its cache object as saved, as JSON on stdout");
    cmd->callback([&run, cli] { run = [cli] { return RunSet(cli->path, cli->node, cli->assignments, cli->json); }; });
}

void AddGroups(CLI::App& scene, Runner& run) {
    auto* cmd = scene.add_subcommand("groups", "Replace the element groups of a cache object, and save");
    struct GroupsCli {
        std::string path, node, groups;
        bool json = false;
    };
    auto cli = std::make_shared<GroupsCli>();
    cmd->add_option("SCENE", cli->path, "Scene file (.tss)")->required();
    cmd->add_option("NODE", cli->node, "Node showing the cache object")->required();
    // Required, checked below: the stray file of the older form gets its message first.
    cmd->add_option("--groups", cli->groups, "The groups, as eval --groups reads them (required)")
        ->check(ExistingRegularFile);
    cmd->add_flag("--json", cli->json, "Print the node and its cache object as saved, as JSON on stdout");
    // --json once named the groups file; that form now leaves the file as a stray argument,
    // which is answered with the new name instead of CLI11's bare refusal.
    cmd->allow_extras();
    // Chooses one of three jobs: refuse a stray argument, refuse a missing --groups, or run the
    // command. Stray arguments are tested first, because the older form also lacks --groups and
    // would otherwise get the less helpful message.
    cmd->callback([&run, cli, cmd] {
        if (!cmd->remaining().empty()) {
            // Copied out of the parser, so the job can still name it when it runs later.
            const std::string stray = cmd->remaining().front();
            // The error is thrown when the job runs and not inside the callback, so it comes out
            // of run like a UsageError from RunGroups. The return type is spelled out because a
            // lambda that only throws would be deduced as void.
            run = [stray] () -> int {
                throw UsageError("unexpected argument '" + stray +
                                 "'; scene groups reads its groups from --groups FILE, and --json prints JSON");
            };
            return;
        }
        if (cli->groups.empty()) {
            run = []() -> int { throw UsageError("scene groups needs --groups FILE"); };
            return;
        }
        run = [cli] { return RunGroups(cli->path, cli->node, cli->groups, cli->json); };
    });
}

} // namespace

// Exactly one subcommand must be named, so "scene" alone is refused by the parser. All four share
// the same run, and the callback of the one chosen fills it.
void AddSceneCommand(CLI::App& app, Runner& run) {
    auto* scene = app.add_subcommand("scene", "Make, inspect and edit scene files (.tss) holding cache objects");
    scene->require_subcommand(1);
    AddNew(*scene, run);
    AddInfo(*scene, run);
    AddSet(*scene, run);
    AddGroups(*scene, run);
}

} // namespace tscache
