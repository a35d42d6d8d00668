#pragma once
// Writes small glTF scenes for tests: the JSON is built with nlohmann::json, the binary
// data collects in one buffer, stored as a base64 data URI (.gltf) or as the BIN chunk of
// a .glb. Tests edit json afterwards to make malformed files.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tstest {

class GltfBuilder {
public:
    nlohmann::json json = {{"asset", {{"version", "2.0"}}}, {"scenes", {{{"nodes", nlohmann::json::array()}}}}, {"scene", 0}};
    std::vector<uint8_t> bin;

    // An accessor over new data; type "SCALAR", "VEC2", "VEC3", "VEC4" or "MAT4".
    // Float accessors carry their bounds, which glTF requires of positions and key times.
    int Floats(const std::vector<float>& values, const std::string& type) {
        const size_t n = Components(type);
        const int a = Accessor(values.data(), values.size() * 4, 5126, values.size() / n, type);
        std::vector<float> lo(n, 0.0f), hi(n, 0.0f);
        for (size_t i = 0; i < values.size(); ++i) {
            lo[i % n] = i < n ? values[i] : std::min(lo[i % n], values[i]);
            hi[i % n] = i < n ? values[i] : std::max(hi[i % n], values[i]);
        }
        if (!values.empty()) json["accessors"][size_t(a)]["min"] = lo, json["accessors"][size_t(a)]["max"] = hi;
        return a;
    }
    int UShorts(const std::vector<uint16_t>& values, const std::string& type = "SCALAR") {
        return Accessor(values.data(), values.size() * 2, 5123, values.size() / Components(type), type);
    }
    int UBytes(const std::vector<uint8_t>& values, const std::string& type) {
        return Accessor(values.data(), values.size(), 5121, values.size() / Components(type), type);
    }

    // A node (added to the scene's roots unless it is given a parent); returns its index.
    int Node(nlohmann::json node, int parent = -1) {
        const int index = int(json["nodes"].size());
        json["nodes"].push_back(std::move(node));
        if (parent < 0) json["scenes"][0]["nodes"].push_back(index);
        else json["nodes"][size_t(parent)]["children"].push_back(index);
        return index;
    }
    int Mesh(nlohmann::json mesh) { return Append("meshes", std::move(mesh)); }
    int Material(const std::string& name, std::vector<double> baseColour) {
        return Append("materials", {{"name", name}, {"pbrMetallicRoughness", {{"baseColorFactor", baseColour}}}});
    }
    // One channel with its own sampler in animation 0.
    void Channel(int node, const std::string& path, const std::vector<float>& times, const std::vector<float>& values,
                 const std::string& interpolation = "LINEAR") {
        const std::string type = path == "rotation" ? "VEC4" : path == "weights" ? "SCALAR" : "VEC3";
        const int input = Floats(times, "SCALAR"), output = Floats(values, type);
        if (!json.contains("animations")) json["animations"] = {{{"channels", nlohmann::json::array()}, {"samplers", nlohmann::json::array()}}};
        nlohmann::json& a = json["animations"][0];
        const size_t sampler = a["samplers"].size();
        a["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
        a["channels"].push_back({{"sampler", sampler}, {"target", {{"node", node}, {"path", path}}}});
    }

    // The JSON with the buffer as a data URI.
    void WriteGltf(const std::filesystem::path& path) const { std::ofstream(path, std::ios::binary) << GltfText(); }
    std::string GltfText() const {
        nlohmann::json j = json;
        if (!bin.empty())
            j["buffers"] = {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + Base64(bin)}}};
        return j.dump();
    }
    // The JSON with the buffer referred to by uri instead; WriteBin puts the bytes where a test wants them.
    void WriteGltf(const std::filesystem::path& path, const std::string& uri) const {
        nlohmann::json j = json;
        j["buffers"] = {{{"byteLength", bin.size()}, {"uri", uri}}};
        std::ofstream(path, std::ios::binary) << j.dump();
    }
    void WriteBin(const std::filesystem::path& path) const {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    }
    void WriteGlb(const std::filesystem::path& path) const {
        nlohmann::json j = json;
        if (!bin.empty()) j["buffers"] = {{{"byteLength", bin.size()}}};
        WriteGlb(path, j.dump(), bin);
    }
    // A .glb of the given JSON text and binary chunk.
    static void WriteGlb(const std::filesystem::path& path, std::string text, const std::vector<uint8_t>& bin) {
        while (text.size() % 4) text.push_back(' ');
        std::vector<uint8_t> data = bin;
        while (data.size() % 4) data.push_back(0);
        std::string out = "glTF";
        auto u32 = [&out](size_t v) {
            const uint32_t x = uint32_t(v);
            out.append(reinterpret_cast<const char*>(&x), 4);
        };
        u32(2);
        u32(12 + 8 + text.size() + (data.empty() ? 0 : 8 + data.size()));
        u32(text.size());
        out += "JSON" + text;
        if (!data.empty()) {
            u32(data.size());
            out += "BIN";
            out.push_back('\0');
            out.append(reinterpret_cast<const char*>(data.data()), data.size());
        }
        std::ofstream(path, std::ios::binary) << out;
    }

    static std::string Base64(const std::vector<uint8_t>& data) {
        static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string s;
        for (size_t i = 0; i < data.size(); i += 3) {
            const uint32_t n = uint32_t(data[i]) << 16 | (i + 1 < data.size() ? uint32_t(data[i + 1]) << 8 : 0) |
                               (i + 2 < data.size() ? uint32_t(data[i + 2]) : 0);
            s += abc[(n >> 18) & 63];
            s += abc[(n >> 12) & 63];
            s += i + 1 < data.size() ? abc[(n >> 6) & 63] : '=';
            s += i + 2 < data.size() ? abc[n & 63] : '=';
        }
        return s;
    }

private:
    static size_t Components(const std::string& type) {
        return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
    }
    int Append(const char* key, nlohmann::json item) {
        json[key].push_back(std::move(item));
        return int(json[key].size()) - 1;
    }
    int Accessor(const void* data, size_t bytes, int componentType, size_t count, const std::string& type) {
        while (bin.size() % 4) bin.push_back(0);
        const size_t offset = bin.size();
        bin.resize(offset + bytes);
        std::memcpy(bin.data() + offset, data, bytes);
        const int view = Append("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
        return Append("accessors", {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
    }
};

} // namespace tstest
