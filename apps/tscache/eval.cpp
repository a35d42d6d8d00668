// tscache eval FILE (--frame F | --tick T) [--json] [playback options] [--vertices]:
// plays the cache in a fresh object at one time and reports every element and the mesh.
// With --scene SCENE.tss [--node NAME] in place of FILE, the object stored there plays.

#include "apps/tscache/commands.h"
#include "apps/tscache/playback_cli.h"

#include <iostream>

namespace tscache {

using namespace TesselTools;

namespace {

// Filled in by the option parser and read later by RunEval. Exactly one of frame and tick must be
// set by then, because RunEval dereferences frame whenever tick is empty.
struct EvalCli {
    PlaybackCli playback;
    std::optional<double> frame;
    std::optional<int> tick;
    bool json = false, vertices = false;
};

// Hidden faces are counted in numFaces as well, so the number of visible faces is numFaces minus
// hiddenFaces.
nlohmann::ordered_json MeshJson(const Mesh& m, bool withVertices) {
    int hidden = 0;
    for (const Face& f : m.faces) hidden += f.Hidden() ? 1 : 0;
    const Box3 box = m.getBoundingBox();
    nlohmann::ordered_json j = {{"numVerts", m.getNumVerts()}, {"numFaces", m.getNumFaces()}, {"hiddenFaces", hidden}};
    // An empty box is written as null instead of as corners, so whoever reads the JSON must accept
    // both forms.
    j["bounds"] = box.IsEmpty() ? nlohmann::ordered_json(nullptr)
                                : nlohmann::ordered_json{{"min", ToJson(box.pmin)}, {"max", ToJson(box.pmax)}};
    if (withVertices) {
        nlohmann::ordered_json verts = nlohmann::ordered_json::array(), faces = nlohmann::ordered_json::array();
        for (const Point3& p : m.verts) verts.push_back(ToJson(p));
        // One flat row per face: three indices into the vertices array, the material ID and the
        // hidden flag, as in [0,1,2,4,false].
        for (const Face& f : m.faces) faces.push_back({f.v[0], f.v[1], f.v[2], f.getMatID(), f.Hidden()});
        j["vertices"] = std::move(verts);
        j["faces"] = std::move(faces);
    }
    return j;
}

// Why an element is hidden or removed.
const char* ReasonText(VisibilityReason reason) {
    switch (reason) {
    case VisibilityReason::kRemovedByGroup: return "deleted by a group";
    // Both cases share one text here; ReasonKey keeps them apart for the JSON output.
    case VisibilityReason::kNotStarted:
    case VisibilityReason::kOutOfRange: return "out of range";
    case VisibilityReason::kStoredHidden: return "hidden in the cache";
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumeration.
    case VisibilityReason::kPlaying: break;
    }
    return "playing";
}

const char* PresenceText(Presence presence) {
    switch (presence) {
    case Presence::kHidden: return "hidden";
    case Presence::kRemoved: return "removed";
    case Presence::kShown: break;
    }
    return "shown";
}

const char* ReasonKey(VisibilityReason reason) {
    switch (reason) {
    case VisibilityReason::kRemovedByGroup: return "group";
    case VisibilityReason::kNotStarted: return "notStarted";
    case VisibilityReason::kOutOfRange: return "outOfRange";
    case VisibilityReason::kStoredHidden: return "storedHidden";
    case VisibilityReason::kPlaying: break;
    }
    return "playing";
}

// Opens the reader, fixes the time, builds the object at that time, then prints either
// tab-separated text or one JSON document. A failed open or build returns before any result is
// printed.
int RunEval(const EvalCli& cli) {
    PlaybackSession session(cli.playback);
    tsCacheReader* reader = session.OpenReader(cli.json);
    if (!reader) return kExitCacheError;
    // After the reader: without --fps the scene runs at the cache's rate.
    const TimeValue t = cli.tick ? TimeValue(*cli.tick) : session.FrameToTicks(*cli.frame, "--frame");
    tsCache_obj& obj = *session.object;
    // The playback state, transforms and mesh read below all belong to this build, so the object
    // must not be built for another time before they are printed.
    if (!session.Build(t)) return ReportCacheError(*reader, cli.json);

    const PlaybackState& state = obj.playbackState();
    // Indexed in step with state.elements: transforms[i] belongs to element i in both output
    // forms.
    std::vector<Matrix3> transforms;
    reader->interpolatedTransforms(transforms, state);
    // The text form gives only the mesh totals, so --vertices changes nothing without --json.
    if (!cli.json) {
        std::cout << "tick " << t << ": " << obj.mesh.getNumVerts() << " vertices, " << obj.mesh.getNumFaces()
                  << " faces\n";
        for (size_t i = 0; i < state.elements.size(); ++i) {
            const ElementPlayState& e = state.elements[i];
            const ElementVisibility v = reader->elementVisibility(int(i), state);
            std::cout << i << '\t' << Utf8(reader->element(int(i)).name) << '\t' << PresenceText(v.presence);
            if (v.reason != VisibilityReason::kPlaying) std::cout << ": " << ReasonText(v.reason);
            std::cout << "\tsample " << e.sampleIndex;
            // With sampleIndex 3, nextSample 4 and sampleFraction 0.25 the line reads "sample 3 to
            // 4 by 0.25"; without interpolation it stops at "sample 3".
            if (e.interpolate) std::cout << " to " << e.nextSample << " by " << JsonFloat(e.sampleFraction).dump();
            // Only the translation is printed here; the JSON form carries the whole transform.
            std::cout << "\tat " << ToJson(transforms[i].GetTrans()).dump() << '\n';
        }
        return kExitOk;
    }
    nlohmann::ordered_json elements = nlohmann::ordered_json::array();
    for (size_t i = 0; i < state.elements.size(); ++i) {
        const ElementPlayState& e = state.elements[i];
        // One state from the rule the mesh itself is built by, so a stored-hidden element
        // never reads as shown.
        const ElementVisibility v = reader->elementVisibility(int(i), state);
        // nextSample and sampleFraction are written even when interpolate is false, so a consumer
        // must look at interpolate before blending with them.
        elements.push_back({{"index", i},
                            {"name", Utf8(reader->element(int(i)).name)},
                            {"state", PresenceText(v.presence)},
                            {"reason", ReasonKey(v.reason)},
                            {"position", JsonFloat(e.position)},
                            {"sampleIndex", e.sampleIndex},
                            {"sampleFraction", JsonFloat(e.sampleFraction)},
                            {"nextSample", e.nextSample},
                            {"interpolate", e.interpolate},
                            {"transform", ToJson(transforms[i])}});
    }
    PrintJson({{"tick", t}, {"elements", std::move(elements)}, {"mesh", MeshJson(obj.mesh, cli.vertices)}});
    return kExitOk;
}

} // namespace

// The options are held by shared_ptr because the parser writes into them after this function has
// returned; the callback and the stored job keep them alive. run is captured by reference, so it
// must outlive parsing.
void AddEvalCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("eval", "Play a cache at one scene time and report its elements and mesh");
    auto cli = std::make_shared<EvalCli>();
    AddPlaybackOptions(*cmd, cli->playback, true);
    auto* frame = cmd->add_option("--frame", cli->frame, "Scene frame")->check(FiniteRange(-kFrameLimit, kFrameLimit));
    auto* tick = cmd->add_option("--tick", cli->tick, "Scene time in ticks (4800 per second)");
    frame->excludes(tick);
    cmd->add_flag("--json", cli->json, "Print JSON on stdout");
    cmd->add_flag("--vertices", cli->vertices, "List the mesh's vertices and faces (with --json)");
    cmd->callback([&run, cli, frame, tick] {
        // excludes already rejects both options together, so this catches the case where neither
        // is given and the counts add up to 0.
        if (frame->count() + tick->count() != 1) throw CLI::ValidationError("eval", "give --frame or --tick");
        run = [cli] { return RunEval(*cli); };
    });
}

} // namespace tscache
