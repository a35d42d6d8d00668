#include "apps/tscache/export_formats.h"

#include "apps/tscache/mesh_export.h"

#include <cctype>

namespace tscache {

const std::vector<ExportFormat>& ExportFormats() {
    static const std::vector<ExportFormat> formats = {
        {"obj", ".obj", "Wavefront OBJ text, material IDs as groups", WriteObjFile, WriteObj},
        {"ply", ".ply", "binary PLY with a material index per face", WritePlyFile, WritePly},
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
