// Checked with nlohmann-json's SAX parser, the parser tinygltf itself uses, so both see the
// same document; the file is built without coverage instrumentation, so the fuzzer is not
// steered into exploring this parser instead of the import.

#include "fuzz/gltf_embedded_only.h"

#include "apps/gltf/tiny_gltf_include.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <string_view>

namespace tsfuzz {

namespace {

// The bytes tinygltf parses as JSON: the whole file, or a .glb's first chunk. Empty when
// a .glb's header does not hold a chunk of the file.
std::string_view JsonText(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    if (size < 4 || std::memcmp(data, "glTF", 4) != 0) return all;
    if (size < 20) return {};
    uint32_t length;
    std::memcpy(&length, data + 12, 4);
    if (length > size - 20) return {};
    return all.substr(20, length);
}

// Watches every string value under a "uri" key, at any depth: only embedded data (or an
// empty uri, which tinygltf never opens) may pass. The parse keeps its own stack, so deep
// nesting cannot overflow ours.
struct UriCheck : nlohmann::json_sax<nlohmann::json> {
    bool underUri = false;
    bool external = false;

    bool Value() { return (underUri = false), true; }
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool string(string_t& s) override {
        if (underUri && !s.empty() && !tinygltf::IsDataURI(s)) external = true;
        return Value();
    }
    bool key(string_t& k) override { return (underUri = k == "uri"), true; }
    bool start_object(std::size_t) override { return Value(); }
    bool end_object() override { return Value(); }
    bool start_array(std::size_t) override { return Value(); }
    bool end_array() override { return Value(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

} // namespace

bool OnlyEmbeddedData(const uint8_t* data, size_t size) {
    const std::string_view text = JsonText(data, size);
    if (text.empty()) return false;
    UriCheck check;
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &check);
    return parsed && !check.external;
}

} // namespace tsfuzz
