#pragma once
// The mesh formats tscache export writes, one entry each, found by --format or by the
// extension of --out.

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
    // One frame's mesh into a staged file of the sequence, or onto a stream (--out -).
    bool (*writeFile)(const Mesh& mesh, StagedFile& file, std::string& error);
    bool (*writeStream)(const Mesh& mesh, std::ostream& out, std::string& error);
};

const std::vector<ExportFormat>& ExportFormats();
// Null when none has that name.
const ExportFormat* ExportFormatNamed(const std::string& name);
// The format whose extension path has (case ignored); null for an unknown or missing one.
const ExportFormat* ExportFormatOf(const std::filesystem::path& path);
// "obj, ply", for messages and --help.
std::string ExportFormatList();

} // namespace tscache
