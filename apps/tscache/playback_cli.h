#pragma once
// The playback options shared by eval, export and explode, and the set-up of a fresh
// playback object from them: scene frame rate, timing, out-of-range types, display
// variants, load type, unit scale and element groups from a JSON file.

#include "apps/tscache/cli_common.h"
#include "host/interface.h"
#include "plugin/cache_object.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tscache {

struct PlaybackCli {
    std::string file;
    std::optional<int> fps; // default: the cache's own rate
    std::optional<int> playStart, playFPS;
    std::optional<float> playSpeed, playFrame;
    bool reverse = false, box = false, noInterpolate = false, render = false;
    std::string inORT, outORT, loadType, scaleFrom, scaleTo, cacheUnits, sceneUnits, groupsFile;
    // In place of FILE: a scene file and the node whose cache object plays (default: the
    // first node showing one).
    std::string sceneFile;
    std::optional<std::string> node;
    int threads = 0; // 0: the machine's cores
};

// Registers the options on a subcommand (FILE positional included). With sceneInput, FILE
// may give way to --scene SCENE.tss [--node NAME]: the object stored there plays with its
// own parameters, groups and selection, so the options that would set them (and --fps, the
// scene's own) are refused beside --scene.
void AddPlaybackOptions(CLI::App& cmd, PlaybackCli& opts, bool sceneInput = false);

// A scene of our own with the frame rate asked for, and an object playing the file with
// the options applied; or the scene loaded from --scene and the cache object of its node.
// Bad option values, a malformed groups file or a --node that names no cache object throw
// UsageError; a scene that does not load is reported by OpenReader.
struct PlaybackSession {
    explicit PlaybackSession(const PlaybackCli& opts);
    ~PlaybackSession();
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    Interface scene;
    // Null when the scene file did not load.
    std::shared_ptr<TesselTools::tsCache_obj> object;
    // With --scene, the node that shows object; null when a FILE plays (no node needed).
    INode* node = nullptr;
    bool render = false;

    // The object's reader, loaded; null after reporting the cache or scene error (exit status 1).
    // Without --fps the scene takes the cache's own frame rate here, so frames are converted
    // to ticks only after it. UsageError for a group element past the cache's elements.
    TesselTools::tsCacheReader* OpenReader(bool json);
    // Converts a frame of the scene to ticks; UsageError naming option for a frame that is
    // not finite or lies past the scene's range (FrameTicks).
    TimeValue FrameToTicks(double frame, const std::string& option = "frame") const;
    // Builds the object's mesh at t (viewport or render variant), with a progress bar while
    // the cache is pre-loaded. False when the cache could not be played. whileBuilt runs
    // after a successful build, while the render settings (--render) still apply.
    bool Build(TimeValue t, const std::function<void()>& whileBuilt = {});

private:
    void PlayStored(const PlaybackCli& opts);

    std::string sceneError_; // why the scene file gave no object to play
    bool fpsGiven_ = false, playsStored_ = false;
    std::string groupsFile_;
};

// Groups from JSON, every key checked (an unknown or misspelled one is refused by name, as is
// a value of the wrong type): [{"name", "mode" (script name), "elements": [indices], "enabled",
// "delay", "groupMatID" (1..99), "respectActivation", "deleteByDistance",
// "deleteDistance", "deleteByAge", "deleteAge", "frame" (the group's frame for setframe)}].
void LoadGroups(const std::string& path, TesselTools::tsCache_obj& object);
// UsageError naming the group and the index when a group lists an element the cache lacks.
void CheckGroupElements(const std::string& path, const TesselTools::tsCache_obj& object, int32_t numElements);

} // namespace tscache
