#pragma once
// The mesh formats tscache export writes, one entry each, found by --format or by the
// extension of --out.

#include "apps/tscache/mesh_export.h"
#include "apps/tscache/point_cache.h"
#include "host/file_replace.h"
#include "host/mesh/mesh.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tscache {

struct ExportFormat {
    std::string name;      // --format value
    std::string extension; // with its dot, lower case: ".obj"
    std::string summary;   // for --help
    // One frame's mesh into a staged file of the sequence, or onto a stream (--out -); null
    // for a point cache, which holds every frame in one file.
    bool (*writeFile)(const Mesh& mesh, StagedFile& file, std::string& error, const ExportExtras& extras);
    bool (*writeStream)(const Mesh& mesh, std::ostream& out, std::string& error, const ExportExtras& extras);
    // Whether --velocities has a place in it.
    bool velocities;
    // The point cache's layout; null for a format of one file per frame.
    const PointCacheFormat* pointCache;
};

const std::vector<ExportFormat>& ExportFormats();
// Null when none has that name.
const ExportFormat* ExportFormatNamed(const std::string& name);
// The format whose extension path has (case ignored); null for an unknown or missing one.
const ExportFormat* ExportFormatOf(const std::filesystem::path& path);
// "obj, ply", for messages and --help.
std::string ExportFormatList();

} // namespace tscache
