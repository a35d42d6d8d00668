#pragma once
// Scripted runs: a JSON list of user events the studio replays as if a person made them.
//
//   [{"event": "open", "path": "examples/debris.tsc"},
//    {"event": "level", "level": 1},
//    {"event": "drag", "kind": "select", "from": [300, 200], "to": [700, 500]},
//    {"event": "click", "id": 1069, "shift": false},
//    {"event": "type", "id": 1068, "value": "Wall"},
//    {"event": "key", "key": "z", "ctrl": true}, {"event": "frame", "frame": 12}, ...]
//
// Kinds: open, import, save (a scene), new (a cache object to record into), level, click
// (a control of the panel or of the open dialog by ID), type (a typed value: text or number),
// select (a list's items, or "click": one item clicked with the event's shift and ctrl),
// spin (a spinner's arrows dragged through "values", then right-clicked when "cancel"), drag (viewport: orbit, pan, zoom, select, move, rotate, scale),
// pick (a viewport click, at "at"), key (z, y with ctrl; escape), frame, play (frames on),
// stop, wait (frames drawn).
// The file is untrusted: it is bounded in size, count and string length, and any fault is
// a message naming the event; nothing is replayed from a file that does not parse whole.

#include <filesystem>
#include <string>
#include <vector>

namespace studio {

enum class EventKind { Open, Import, Save, New, Level, Click, Type, Select, Spin, Drag, Pick, Key, Frame, Play, Stop, Wait };

struct ScriptEvent {
    EventKind kind = EventKind::Wait;
    int id = 0;
    std::string text;       // paths, typed text, the drag kind, the key
    double number = 0.0;    // typed numbers, frames, levels, counts
    bool isNumber = false;  // a typed value was a number
    bool shift = false, ctrl = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // drag from and to, pick at (x0, y0)
    std::vector<int> items;
    int clickItem = -1;         // select: the item clicked, or -1 for "items"
    std::vector<double> values; // spin: the values the drag steps through
    bool cancel = false;        // spin: a right click before the release
};

inline constexpr uintmax_t kMaxScriptBytes = 1u << 20;
inline constexpr size_t kMaxScriptEvents = 10000;
inline constexpr size_t kMaxScriptString = 4096;
inline constexpr size_t kMaxScriptItems = 1u << 16;

// The events of text; false with error set naming what is wrong.
bool ParseScriptEvents(const std::string& text, std::vector<ScriptEvent>& out, std::string& error);
// Reads path (at most kMaxScriptBytes) and parses it.
bool LoadScriptEvents(const std::filesystem::path& path, std::vector<ScriptEvent>& out, std::string& error);

} // namespace studio
