/*
 * Turns JSON text into a checked list of ScriptEvent, all or nothing. LoadScriptEvents bounds and
 * reads the file, ParseScriptEvents bounds the nesting and the count, and Parse builds one event
 * from one array element. The field readers check type and limits and throw Fault, which knows the
 * field but not the event; ParseScriptEvents catches it, adds the event's position and empties the
 * output.
 */
#include "apps/studio/script_events.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace studio {

namespace {

using nlohmann::json;

struct KindName {
    const char* name;
    EventKind kind;
};
// A new EventKind needs a row here as well as a case in Parse; without the row its name is refused
// as unknown.
constexpr KindName kKinds[] = {
    {"open", EventKind::Open},   {"import", EventKind::Import}, {"save", EventKind::Save},     {"new", EventKind::New},
    {"level", EventKind::Level}, {"click", EventKind::Click},   {"type", EventKind::Type},     {"select", EventKind::Select},
    {"spin", EventKind::Spin},   {"drag", EventKind::Drag},     {"pick", EventKind::Pick},     {"key", EventKind::Key},
    {"frame", EventKind::Frame}, {"play", EventKind::Play},     {"stop", EventKind::Stop},     {"wait", EventKind::Wait},
};
constexpr const char* kDragKinds[] = {"orbit", "pan", "zoom", "select", "move", "rotate", "scale"};
// Screen coordinates and counts stay far inside int.
constexpr double kMaxCoordinate = 1e6;

// Stays inside this source: thrown by the readers and Parse, caught in ParseScriptEvents. The text
// is worded to follow "event 3: ".
struct Fault {
    std::string what;
};

std::string String(const json& e, const char* key, bool required) {
    const auto it = e.find(key);
    if (it == e.end()) {
        if (required) throw Fault{std::string("needs \"") + key + "\""};
        return {};
    }
    if (!it->is_string()) throw Fault{std::string("\"") + key + "\" must be a string"};
    const std::string s = it->get<std::string>();
    // The limit counts bytes, so text outside ASCII reaches it with fewer characters.
    if (s.size() > kMaxScriptString) throw Fault{std::string("\"") + key + "\" is too long"};
    return s;
}

// Both ends of the range are allowed. Where a caller casts the result to int the fraction is
// dropped, so an id of 7.9 becomes 7; the range given keeps that cast within int.
double Number(const json& e, const char* key, double lo, double hi) {
    const auto it = e.find(key);
    if (it == e.end()) throw Fault{std::string("needs \"") + key + "\""};
    if (!it->is_number()) throw Fault{std::string("\"") + key + "\" must be a number"};
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) throw Fault{std::string("\"") + key + "\" is out of range"};
    return v;
}

bool Flag(const json& e, const char* key) {
    const auto it = e.find(key);
    if (it == e.end()) return false;
    if (!it->is_boolean()) throw Fault{std::string("\"") + key + "\" must be true or false"};
    return it->get<bool>();
}

void Point(const json& e, const char* key, int& x, int& y) {
    const auto it = e.find(key);
    if (it == e.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        throw Fault{std::string("\"") + key + "\" must be [x, y]"};
    const double a = (*it)[0].get<double>(), b = (*it)[1].get<double>();
    if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a) > kMaxCoordinate || std::abs(b) > kMaxCoordinate)
        throw Fault{std::string("\"") + key + "\" is out of range"};
    // The limit checked above keeps the rounded values within int. Halves round away from zero, so
    // [2.5, -2.5] gives 3 and -3.
    x = int(std::lround(a)), y = int(std::lround(b));
}

// Builds one event, filling just the fields its kind uses and leaving the others at their
// defaults. Keys that the kind does not read are ignored, not refused.
ScriptEvent Parse(const json& e) {
    if (!e.is_object()) throw Fault{"must be an object"};
    const std::string name = String(e, "event", true);
    ScriptEvent ev;
    bool known = false;
    for (const KindName& k : kKinds)
        if (name == k.name) ev.kind = k.kind, known = true;
    if (!known) throw Fault{"unknown event \"" + name + "\""};
    // Read for every kind, so a "shift" that is not a boolean is a fault even where the kind has
    // no use for it.
    ev.shift = Flag(e, "shift"), ev.ctrl = Flag(e, "ctrl");
    switch (ev.kind) {
    case EventKind::Open:
    case EventKind::Import:
    case EventKind::Save: ev.text = String(e, "path", true); break;
    case EventKind::Level: ev.number = Number(e, "level", 0, 2); break;
    case EventKind::Click: ev.id = int(Number(e, "id", 0, 1e6)); break;
    case EventKind::Type: {
        ev.id = int(Number(e, "id", 0, 1e6));
        const auto v = e.find("value");
        if (v == e.end()) throw Fault{"needs \"value\""};
        // The JSON type picks the field: 12 fills number and sets isNumber, while "12" stays text.
        // Other types, such as true or null, fail in String.
        if (v->is_number()) {
            ev.number = Number(e, "value", -1e9, 1e9), ev.isNumber = true;
        } else {
            ev.text = String(e, "value", true);
        }
        break;
    }
    case EventKind::Select: {
        ev.id = int(Number(e, "id", 0, 1e6));
        // "click" takes precedence: when it is present, "items" is neither read nor checked.
        if (e.contains("click")) {
            ev.clickItem = int(Number(e, "click", 0, double(kMaxScriptItems)));
            break;
        }
        const auto it = e.find("items");
        if (it == e.end() || !it->is_array()) throw Fault{"\"items\" must be a list of item numbers"};
        if (it->size() > kMaxScriptItems) throw Fault{"\"items\" is too long"};
        for (const json& i : *it) {
            // The type test must come first: get on a string would throw the JSON library's own
            // exception, which is not a Fault and would escape ParseScriptEvents. A value written
            // 3.0 is refused, as it is not stored as an integer.
            if (!i.is_number_integer() || i.get<int64_t>() < 0 || i.get<int64_t>() > int64_t(kMaxScriptItems))
                throw Fault{"\"items\" must be a list of item numbers"};
            ev.items.push_back(int(i.get<int64_t>()));
        }
        break;
    }
    case EventKind::Spin: {
        ev.id = int(Number(e, "id", 0, 1e6));
        ev.cancel = Flag(e, "cancel");
        const auto it = e.find("values");
        // An empty list passes, so a spin may have no steps.
        if (it == e.end() || !it->is_array() || it->size() > kMaxScriptItems) throw Fault{"\"values\" must be a list of numbers"};
        for (const json& v : *it) {
            if (!v.is_number() || !std::isfinite(v.get<double>()) || std::abs(v.get<double>()) > 1e9)
                throw Fault{"\"values\" must be a list of numbers"};
            ev.values.push_back(v.get<double>());
        }
        break;
    }
    case EventKind::Drag: {
        ev.text = String(e, "kind", true);
        bool ok = false;
        for (const char* k : kDragKinds) ok = ok || ev.text == k;
        if (!ok) throw Fault{"unknown drag kind \"" + ev.text + "\""};
        Point(e, "from", ev.x0, ev.y0);
        Point(e, "to", ev.x1, ev.y1);
        break;
    }
    case EventKind::Pick: Point(e, "at", ev.x0, ev.y0); break;
    case EventKind::Key:
        ev.text = String(e, "key", true);
        if (ev.text != "z" && ev.text != "y" && ev.text != "escape") throw Fault{"unknown key \"" + ev.text + "\""};
        break;
    case EventKind::Frame: ev.number = Number(e, "frame", -9999999, 9999999); break;
    case EventKind::Play: ev.number = Number(e, "frames", 0, 100000); break;
    // Without "frames" a wait counts one frame.
    case EventKind::Wait: ev.number = e.contains("frames") ? Number(e, "frames", 0, 10000) : 1; break;
    case EventKind::New:
    case EventKind::Stop: break;
    }
    return ev;
}

} // namespace

bool ParseScriptEvents(const std::string& text, std::vector<ScriptEvent>& out, std::string& error) {
    out.clear();
    // Deeply nested input would recurse in the parser; no event needs more than three levels.
    int depth = 0, deepest = 0;
    // Brackets inside strings are text, not nesting. The escape flag keeps an escaped quote from
    // ending the string early, which would make the scan count the brackets after it.
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        if (c == ']' || c == '}') --depth;
    }
    // The list is level 1, an event level 2 and its "items" level 3; level 8 still passes and 9 is
    // refused before the parser sees the text.
    if (deepest > 8) return error = "the events nest too deeply", false;
    // No callback and no exceptions: bad input comes back as a discarded value, tested next.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return error = "not valid JSON", false;
    if (!doc.is_array()) return error = "must be a list of events", false;
    if (doc.size() > kMaxScriptEvents) return error = "has more than " + std::to_string(kMaxScriptEvents) + " events", false;
    for (size_t i = 0; i < doc.size(); ++i) {
        try {
            out.push_back(Parse(doc[i]));
        } catch (const Fault& f) {
            // Events parsed before the bad one are dropped too, so a caller cannot replay half a
            // script.
            out.clear();
            error = "event " + std::to_string(i + 1) + ": " + f.what;
            return false;
        }
    }
    return true;
}

bool LoadScriptEvents(const std::filesystem::path& path, std::vector<ScriptEvent>& out, std::string& error) {
    std::error_code ec;
    // Tested before the open, because opening a pipe that has no writer would block. A refusal
    // here or at the size check leaves out as it was, since only ParseScriptEvents clears it.
    if (!std::filesystem::is_regular_file(path, ec)) return error = path.string() + ": not a readable file", false;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxScriptBytes)
        return error = path.string() + ": larger than " + std::to_string(kMaxScriptBytes) + " bytes", false;
    std::ifstream in(path, std::ios::binary);
    std::string text(size_t(size), '\0');
    // A file that shrank after its size was taken gives a short read, which sets failbit and is
    // reported here. An empty file gets past this and fails as invalid JSON.
    if (!in.read(text.data(), std::streamsize(size))) return error = path.string() + ": cannot be read", false;
    if (!ParseScriptEvents(text, out, error)) return error = path.string() + ": " + error, false;
    return true;
}

} // namespace studio
