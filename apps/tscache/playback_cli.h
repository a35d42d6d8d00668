#pragma once
// The playback options shared by eval, export and explode, and the set-up of a fresh
// playback object from them: scene frame rate, timing, out-of-range types, display
// variants, load type, unit scale and element groups from a JSON file.

#include "apps/tscache/cli_common.h"
#include "host/interface.h"
#include "plugin/cache_object.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

namespace tscache {

struct PlaybackCli {
    std::string file;
    int fps = 30;
    std::optional<int> playStart, playFPS;
    std::optional<float> playSpeed, playFrame;
    bool reverse = false, box = false, noInterpolate = false, render = false;
    std::string inORT, outORT, loadType, scaleFrom, scaleTo, groupsFile;
    int threads = 0; // 0: the machine's cores
};

// Registers the options on a subcommand (FILE positional included).
void AddPlaybackOptions(CLI::App& cmd, PlaybackCli& opts);

// A scene of our own with the frame rate asked for, and an object playing the file with
// the options applied. Bad option values or a malformed groups file throw UsageError.
struct PlaybackSession {
    explicit PlaybackSession(const PlaybackCli& opts);
    ~PlaybackSession();
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    Interface scene;
    std::unique_ptr<TesselTools::tsCache_obj> object;
    bool render = false;

    // The object's reader, loaded; null after reporting the cache error (exit status 1).
    TesselTools::tsCacheReader* OpenReader(bool json);
    // Converts a frame of the scene to ticks; UsageError naming option for a frame that is
    // not finite or lies past the scene's range (FrameTicks).
    TimeValue FrameToTicks(double frame, const std::string& option = "frame") const;
    // Builds the object's mesh at t (viewport or render variant), with a progress bar while
    // the cache is pre-loaded. False when the cache could not be played.
    bool Build(TimeValue t);
};

// Groups from JSON: [{"name", "mode" (script name), "elements": [indices], "enabled",
// "delay", "groupMatID" (1..99), "respectActivation", "deleteByDistance",
// "deleteDistance", "deleteByAge", "deleteAge", "frame" (the group's frame for setframe)}].
void LoadGroups(const std::string& path, TesselTools::tsCache_obj& object);

} // namespace tscache
