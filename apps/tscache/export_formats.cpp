/*
 * Holds one static table that ties each format's name and extension to its writer functions or its
 * point cache layout, and answers lookups by scanning it. The lookups return pointers into that
 * table, so a caller keeps them without owning or freeing anything.
 */
#include "apps/tscache/export_formats.h"

#include "apps/tscache/mesh_export.h"

#include <cctype>

namespace tscache {

const std::vector<ExportFormat>& ExportFormats() {
    // The table stores the addresses of these two, so they have to be static and last as long as
    // it does.
    static const PointCacheFormat pc2 = PointCacheFormat::kPc2, mdd = PointCacheFormat::kMdd;
    static const std::vector<ExportFormat> formats = {
        {"obj", ".obj", "Wavefront OBJ text, an object per element", WriteObjFile, WriteObj, false, nullptr},
        {"ply", ".ply", "binary PLY with a material and an element index per face", WritePlyFile, WritePly, true,
         nullptr},
        {"pc2", ".pc2", "one point cache of a fixed vertex count, its base mesh beside it as OUT.obj", nullptr, nullptr,
         true, &pc2},
        {"mdd", ".mdd", "the same as a big-endian MDD point cache", nullptr, nullptr, true, &mdd},
    };
    return formats;
}

const ExportFormat* ExportFormatNamed(const std::string& name) {
    for (const ExportFormat& f : ExportFormats())
        if (f.name == name) return &f;
    return nullptr;
}

const ExportFormat* ExportFormatOf(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // tolower is undefined for a negative char, hence the cast; ".OBJ" becomes ".obj" and then
    // matches the table.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const ExportFormat& f : ExportFormats())
        if (f.extension == ext) return &f;
    return nullptr;
}

std::string ExportFormatList() {
    std::string list;
    for (const ExportFormat& f : ExportFormats()) list += (list.empty() ? "" : ", ") + f.name;
    return list;
}

} // namespace tscache
