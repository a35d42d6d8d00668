#pragma once
// The subcommands of tscache. Each registers itself on the application and sets the
// function main runs when it is chosen.

#include "apps/tscache/cli_common.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class INode;

namespace tscache {

using Runner = std::function<int()>;

void AddInfoCommand(CLI::App& app, Runner& run);
void AddLsCommand(CLI::App& app, Runner& run);
void AddDumpCommand(CLI::App& app, Runner& run);
void AddEvalCommand(CLI::App& app, Runner& run);
void AddExportCommand(CLI::App& app, Runner& run);
// render: PNG pictures through the offscreen OpenGL window (apps/tscache/render.cpp).
void AddRenderCommand(CLI::App& app, Runner& run);
void AddRecordCommand(CLI::App& app, Runner& run);
void AddDemoCommand(CLI::App& app, Runner& run);
void AddExplodeCommand(CLI::App& app, Runner& run);
// scene new, info, set and groups (apps/tscache/scene.cpp).
void AddSceneCommand(CLI::App& app, Runner& run);

// info's summary of a cache, as record and demo print it too, and its JSON form.
void PrintCacheSummary(TesselTools::tsCacheReader& r);
nlohmann::ordered_json InfoJson(TesselTools::tsCacheReader& r);

// One recording run of scene nodes (of the current core interface's scene) into a cache file.
struct RecordRequest {
    std::vector<INode*> nodes;
    int start = 0, end = 0; // frames
    float step = 1.0f;      // frames
    bool deform = false, topology = false, material = true;
    // With deform off: store deformation exactly when some element is found to deform.
    bool deformAuto = false;
    std::filesystem::path out;
    bool force = false; // the answer to the replace question
    // Go on above recording's size and memory limits (never above the format's own).
    bool pastLimits = false;
};

// What a successful recording wrote, as the reader that plays it sees it.
struct RecordedCache {
    std::filesystem::path file;
    int32_t elements = 0, samples = 0, deforming = 0;
    // Elements that change shape but were recorded rigid, as "name (deviation)", and how far.
    std::vector<std::pair<std::string, float>> rigidDeforming;
    int64_t fileSize = 0;
};

// Records with RecordCache behind a progress bar. Failures are reported on stderr; the
// result is the exit status (2 when out exists and force is off, 1 for a run the limits
// refused).
int RecordNodes(const RecordRequest& request, RecordedCache& written);

} // namespace tscache
