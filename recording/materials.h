#pragma once
// The material that travels with a cache: its name, the library of one entry saved next
// to the cache file (tsCacheReader::MaterialLibraryPath gives where), and Apply
// Material(s), which hands the library's material to the nodes that show the cache.

#include "cachefile/registry.h"
#include "host/file_replace.h"
#include "host/material.h"
#include "resources/strings.h"

#include <filesystem>
#include <memory>
#include <string>

namespace TesselTools {

// The name the combined material of a recording gets: the cache file's name without
// folder and extension, or "TS Cache" when that is empty.
std::wstring CacheMaterialName(const std::filesystem::path& cachePath);

// Writes a library holding exactly mtl into file, the library's part of the replacement
// that recording commits with the cache. False when there is no material or the file
// cannot be written (the failure is recorded on file).
bool SaveCacheMaterialLibrary(const std::shared_ptr<Mtl>& mtl, StagedFile& file);

struct ApplyMaterialOptions {
    bool replaceOwn = false;    // the object's own nodes lose a material they have
    bool includeOthers = false; // nodes of the other objects playing the same file take part
    bool replaceOthers = false; // ... and lose a material they have
    bool selectedOnly = false;  // only selected nodes
    bool undoable = true;       // one undo step "Apply Material(s)"
};

// What recording applies after a successful run: no undo step.
inline constexpr ApplyMaterialOptions kRecordingMaterialOptions{true, true, false, true, false};

inline constexpr ResString kUndoApplyMaterials{IDS_UNDO_APPLY_MATERIALS};

// Assigns the first material of the cache that self plays to the scene nodes of every
// object playing that cache (users in registry order, nodes in scene order), skipping
// nodes that already have it, deleted nodes, and those the options leave out. Objects
// are reached through their playback states' owners. Returns the number of nodes assigned;
// 0 when self plays no cache, the cache has no reader or its library no material.
int ApplyMaterials(CacheUser self, const ApplyMaterialOptions& options);

} // namespace TesselTools
