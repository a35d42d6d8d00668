#include "apps/gltf/gltf_input.h"

#include "apps/gltf/tiny_gltf_include.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace tsgltf {

namespace fs = std::filesystem;

size_t JsonDepth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, a quote among them, is part of the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return limit + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

namespace {

// The external files tinygltf may read, by their resolved path, with the bytes each may
// hold. The file callbacks below let tinygltf see nothing else.
struct AllowedFiles {
    std::map<std::string, uint64_t> maxBytes;
};

std::string Resolved(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::canonical(fs::path(path), ec);
    return ec ? std::string() : p.string();
}

bool AllowedExists(const std::string& path, void* user) {
    const auto& allowed = *static_cast<const AllowedFiles*>(user);
    return allowed.maxBytes.count(Resolved(path)) != 0;
}

std::string SamePath(const std::string& path, void*) { return path; } // no ~ or variable expansion

// Reads an allowed file, checked again as it is opened: still regular, and no larger than
// it was allowed to be, so a file swapped since costs no more than the check promised.
bool ReadAllowed(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    const auto& allowed = *static_cast<const AllowedFiles*>(user);
    const std::string resolved = Resolved(path);
    const auto it = allowed.maxBytes.find(resolved);
    std::error_code ec;
    const bool regular = it != allowed.maxBytes.end() && fs::is_regular_file(resolved, ec);
    const uint64_t size = regular ? uint64_t(fs::file_size(resolved, ec)) : 0;
    if (!regular || ec || size > it->second) {
        if (err) *err = "not an allowed file";
        return false;
    }
    std::ifstream in(resolved, std::ios::binary);
    out->resize(size_t(size));
    if (!in || !in.read(reinterpret_cast<char*>(out->data()), std::streamsize(size))) {
        if (err) *err = "read failed";
        return false;
    }
    return true;
}

bool WriteNothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "writing is not allowed";
    return false;
}

// tinygltf's own decoding of a file URI, so that the file checked is the file it asks for.
std::string DecodeUri(const std::string& uri) {
    auto hex = [](char ch) -> unsigned {
        if (ch >= '0' && ch <= '9') return unsigned(ch - '0');
        if (ch >= 'a' && ch <= 'f') return unsigned(ch - 'a' + 10);
        if (ch >= 'A' && ch <= 'F') return unsigned(ch - 'A' + 10);
        return 0;
    };
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '+') {
            out += ' ';
        } else if (uri[i] == '%' && uri.size() > i + 2) {
            out += char((hex(uri[i + 1]) << 4) | hex(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// A scheme ("file:", "http:") or a drive ("C:") before the first slash.
bool HasScheme(const std::string& name) {
    const size_t colon = name.find(':');
    return colon != std::string::npos && colon < name.find_first_of("/\\");
}

// Why the file that uri names may not be read, or empty when it may; maxBytes is what it
// may hold (declared: a buffer's byteLength, -1 for an image).
std::string CheckFile(const fs::path& folder, const std::string& uri, int64_t declared, std::string& resolved,
                      uint64_t& maxBytes) {
    const std::string name = DecodeUri(uri);
    if (name.empty()) return "is empty";
    if (name.find('\0') != std::string::npos) return "holds a NUL character";
    if (name.front() == '/' || name.front() == '\\' || HasScheme(name))
        return "is not a file name relative to the glTF file";
    std::error_code ec;
    const fs::path file = fs::canonical(folder / name, ec);
    if (ec) return "names no file beside the glTF file";
    const fs::path rel = file.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") return "lies outside the glTF file's folder";
    if (!fs::is_regular_file(file, ec)) return "is not a regular file";
    const uint64_t size = uint64_t(fs::file_size(file, ec));
    if (ec) return "cannot be read";
    if (declared >= 0 && size != uint64_t(declared))
        return "holds " + std::to_string(size) + " bytes, not its byteLength of " + std::to_string(declared);
    if (declared < 0 && size > kMaxImageBytes)
        return "holds " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxImageBytes) +
               " an image may take";
    resolved = file.string();
    maxBytes = size;
    return {};
}

// Only "buffers" and "images" of the top level are kept from the parse.
nlohmann::json ExternalReferences(std::string_view json) {
    const nlohmann::json::parser_callback_t keep = [](int depth, nlohmann::json::parse_event_t event,
                                                      nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key)
            return parsed == "buffers" || parsed == "images";
        return true;
    };
    return nlohmann::json::parse(json.begin(), json.end(), keep, false);
}

// Fills allowed from the file URIs of json; false with error for a buffer that may not be read.
bool AllowExternalFiles(std::string_view json, const fs::path& folder, AllowedFiles& allowed, ModelInput& out) {
    const nlohmann::json refs = ExternalReferences(json);
    if (!refs.is_object()) return true; // not JSON: tinygltf says why, and reads nothing
    for (const char* kind : {"buffers", "images"}) {
        const auto list = refs.find(kind);
        if (list == refs.end() || !list->is_array()) continue;
        const bool buffer = std::strcmp(kind, "buffers") == 0;
        for (size_t i = 0; i < list->size(); ++i) {
            const nlohmann::json& item = (*list)[i];
            if (!item.is_object() || !item.contains("uri") || !item["uri"].is_string()) continue;
            const std::string uri = item["uri"].get<std::string>();
            if (uri.rfind("data:", 0) == 0) continue;
            int64_t declared = -1;
            if (buffer) {
                if (!item.contains("byteLength") || !item["byteLength"].is_number_unsigned()) continue;
                declared = int64_t(std::min<uint64_t>(item["byteLength"].get<uint64_t>(), kMaxSceneFileBytes));
            }
            std::string resolved;
            uint64_t maxBytes = 0;
            const std::string why = CheckFile(folder, uri, declared, resolved, maxBytes);
            const std::string what = std::string(buffer ? "buffer " : "image ") + std::to_string(i) + ": uri '" + uri + "' ";
            if (why.empty()) {
                allowed.maxBytes[resolved] = std::max(allowed.maxBytes[resolved], maxBytes);
            } else if (buffer) {
                out.error = what + why;
                return false;
            } else {
                out.warnings.push_back(what + why + "; not read");
            }
        }
    }
    return true;
}

void AddLines(const std::string& text, std::vector<std::string>& out) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
}

bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true; // images are not imported, and not decoding them keeps their decoder away from untrusted bytes
}

bool ReadWhole(const fs::path& path, std::string& bytes, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = fs::exists(path, ec) ? path.string() + " is not a regular file" : "cannot open " + path.string();
        return false;
    }
    const uint64_t size = uint64_t(fs::file_size(path, ec));
    if (ec || size > kMaxSceneFileBytes) {
        error = ec ? "cannot read " + path.string() : path.string() + " is larger than a glTF file may be";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.resize(size_t(size));
    if (!in || !in.read(bytes.data(), std::streamsize(size))) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

// The JSON of a .glb: its first chunk, when the header says where it is.
bool GlbJson(std::string_view bytes, std::string_view& json) {
    if (bytes.size() < 20) return false;
    uint32_t length = 0, type = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    std::memcpy(&type, bytes.data() + 16, 4);
    if (type != 0x4E4F534A || length < 1 || length > bytes.size() - 20) return false; // "JSON"
    json = bytes.substr(20, length);
    return true;
}

} // namespace

ModelInput ReadGltfModel(const fs::path& path, tinygltf::Model& model) {
    ModelInput out;
    std::string bytes;
    if (!ReadWhole(path, bytes, out.error)) return out;
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    std::string_view json = bytes;
    if (binary && !GlbJson(bytes, json)) {
        out.error = "not a valid .glb file: its JSON chunk is missing or cut short";
        return out;
    }
    if (JsonDepth(json) > kMaxJsonDepth) {
        out.error = "the JSON nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return out;
    }
    std::error_code ec;
    const fs::path folder = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec) {
        out.error = "cannot resolve the folder of " + path.string();
        return out;
    }
    AllowedFiles allowed;
    if (!AllowExternalFiles(json, folder, allowed, out)) return out;

    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&SkipImage, nullptr);
    loader.SetFsCallbacks({&AllowedExists, &SamePath, &ReadAllowed, &WriteNothing, &allowed});
    std::string err, warn;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned size = unsigned(bytes.size());
    const bool loaded = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, data, size, folder.string())
                               : loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), size, folder.string());
    AddLines(warn, out.warnings);
    if (!loaded) {
        out.error = err.empty() ? "not a valid glTF file" : err;
        while (!out.error.empty() && (out.error.back() == '\n' || out.error.back() == '\r')) out.error.pop_back();
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace tsgltf
