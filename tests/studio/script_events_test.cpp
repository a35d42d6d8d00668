// Scripted events: what each kind reads, and how untrusted files are refused.

#include "apps/studio/script_events.h"

#include <gtest/gtest.h>

#include <fstream>

namespace studio {
namespace {

TEST(ScriptEvents, EachKindReadsItsFields) {
    std::vector<ScriptEvent> ev;
    std::string error;
    // The checks below find events by position, counted from 0, so a new entry belongs at the end.
    ASSERT_TRUE(ParseScriptEvents(R"([
        {"event": "open", "path": "a.tsc"},
        {"event": "drag", "kind": "select", "from": [10, 20.4], "to": [300, 400], "ctrl": true},
        {"event": "click", "id": 1069, "shift": true},
        {"event": "type", "id": 1068, "value": "Wall"},
        {"event": "type", "id": 1142, "value": 4.5},
        {"event": "select", "id": 1070, "items": [0, 2]},
        {"event": "key", "key": "z", "ctrl": true},
        {"event": "frame", "frame": 12},
        {"event": "wait"},
        {"event": "select", "id": 1053, "click": 3, "shift": true},
        {"event": "spin", "id": 1148, "values": [6, 9.5], "cancel": true}
    ])", ev, error)) << error;
    ASSERT_EQ(ev.size(), 11u);
    EXPECT_EQ(ev[0].kind, EventKind::Open);
    EXPECT_EQ(ev[0].text, "a.tsc");
    EXPECT_EQ(ev[1].text, "select");
    // 20.4 arrives as 20: drag points are kept as whole numbers.
    EXPECT_EQ((std::vector<int>{ev[1].x0, ev[1].y0, ev[1].x1, ev[1].y1}), (std::vector<int>{10, 20, 300, 400}));
    EXPECT_TRUE(ev[1].ctrl);
    EXPECT_EQ(ev[2].id, 1069);
    EXPECT_TRUE(ev[2].shift);
    // A type event takes either a string or a number; isNumber tells which of text and number
    // holds the value.
    EXPECT_FALSE(ev[3].isNumber);
    EXPECT_EQ(ev[3].text, "Wall");
    EXPECT_TRUE(ev[4].isNumber);
    EXPECT_DOUBLE_EQ(ev[4].number, 4.5);
    EXPECT_EQ(ev[5].items, (std::vector<int>{0, 2}));
    EXPECT_EQ(ev[6].text, "z");
    EXPECT_DOUBLE_EQ(ev[7].number, 12.0);
    // The wait above names no amount, so this 1 is the default.
    EXPECT_DOUBLE_EQ(ev[8].number, 1.0);
    EXPECT_EQ(ev[9].clickItem, 3);
    EXPECT_TRUE(ev[9].shift);
    // -1 means no click was given; 0 could not serve, as it is a valid item number.
    EXPECT_EQ(ev[5].clickItem, -1);
    EXPECT_EQ(ev[10].kind, EventKind::Spin);
    EXPECT_EQ(ev[10].values, (std::vector<double>{6, 9.5}));
    EXPECT_TRUE(ev[10].cancel);
    // Brackets inside strings, after escaped quotes, are no nesting.
    ASSERT_TRUE(ParseScriptEvents(R"([{"event": "open", "path": "a\"[[[[[[[[[[{{{{.tsc"}])", ev, error)) << error;
    // ev still held the eleven events from before, so finding the new path first shows that a
    // parse replaces the list instead of adding to it.
    EXPECT_EQ(ev[0].text, "a\"[[[[[[[[[[{{{{.tsc");
}

TEST(ScriptEvents, FaultsNameTheEventAndReplayNothing) {
    // message is a part of the expected error, not all of it, so some rows leave out the "event N"
    // prefix. The last row is well-formed JSON, refused for its depth.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{", "not valid JSON"},
        {R"({"event": "open"})", "must be a list"},
        {R"([{"event": "open", "path": "a"}, {"event": "fly"}])", "event 2: unknown event \"fly\""},
        {R"([{"event": "click"}])", "event 1: needs \"id\""},
        {R"([{"event": "click", "id": "1069"}])", "event 1: \"id\" must be a number"},
        {R"([{"event": "frame", "frame": 1e300}])", "event 1: \"frame\" is out of range"},
        {R"([{"event": "drag", "kind": "select", "from": [1], "to": [2, 3]}])", "event 1: \"from\" must be [x, y]"},
        {R"([{"event": "drag", "kind": "spin", "from": [1, 2], "to": [2, 3]}])", "unknown drag kind"},
        {R"([{"event": "select", "id": 1, "items": [-1]}])", "must be a list of item numbers"},
        {R"([{"event": "key", "key": "q"}])", "unknown key"},
        {R"([{"event": "spin", "id": 1148, "values": [1, "2"]}])", "\"values\" must be a list of numbers"},
        {R"([{"event": "select", "id": 1053, "click": -2}])", "\"click\" is out of range"},
        {R"([{"event": "click", "id": 1, "shift": 1}])", "\"shift\" must be true or false"},
        {"[[[[[[[[[[]]]]]]]]]]", "nest too deeply"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptEvent> ev;
        std::string error;
        EXPECT_FALSE(ParseScriptEvents(c.text, ev, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
        // In the row with "fly" the first event is good, yet the list must be empty: a script is
        // taken whole or not at all.
        EXPECT_TRUE(ev.empty()) << c.text;
    }
}

TEST(ScriptEvents, FilesAreBoundedBeforeTheyAreRead) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "studio_events";
    std::filesystem::create_directories(dir);
    std::vector<ScriptEvent> ev;
    std::string error;
    {
        // The block closes the stream, which flushes the file to its full size before it is
        // loaded.
        std::ofstream big(dir / "big.json", std::ios::binary);
        // Two brackets around kMaxScriptBytes blanks make the file 2 bytes too large. It is still
        // valid JSON, an empty list, so size is the only ground for refusal.
        big << '[' << std::string(kMaxScriptBytes, ' ') << ']';
    }
    EXPECT_FALSE(LoadScriptEvents(dir / "big.json", ev, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    std::string many = "[";
    // The <= gives kMaxScriptEvents + 1 events, one past the limit; the comma goes before all but
    // the first.
    for (size_t i = 0; i <= kMaxScriptEvents; ++i) many += std::string(i ? "," : "") + R"({"event":"stop"})";
    many += "]";
    EXPECT_FALSE(ParseScriptEvents(many, ev, error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
    EXPECT_FALSE(LoadScriptEvents(dir, ev, error)) << "a folder is not a script";
    EXPECT_FALSE(LoadScriptEvents(dir / "missing.json", ev, error));
}

} // namespace
} // namespace studio
