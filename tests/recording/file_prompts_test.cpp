/*
 * Checks how a cache file's path is chosen, from a name proposed out of free text to the folder
 * the next prompt opens in. Two pure functions on names are compared with tables of expected
 * results. The prompts run against scripted dialogs and message boxes: a test queues answers,
 * calls the prompt, then reads back the recorded requests. The folder history is passed in beside
 * them and carries choices from one prompt to the next.
 */
#include "tests/recording/scripted_front_end.h"
#include "tests/support/cache_fixture.h"
#include "ui/file_prompts.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace TesselTools;
using namespace rectest;
using Button = FileDialogAnswer::Button;

TEST(CacheFileNames, ProposedNameAndPlusNumbering) {
    // With true, characters such as spaces, hyphens, dots and non-ASCII letters become underscores
    // and the extension is added. With false the name comes back untouched.
    EXPECT_EQ(ProposedCacheFileName(L"Box 01_", true), L"Box_01_.tsc");
    EXPECT_EQ(ProposedCacheFileName(L"B\u00e4um-e.x", true), L"B_um_e_x.tsc");
    EXPECT_EQ(ProposedCacheFileName(L"TSCache_", false), L"TSCache_");

    // The digits counted are those before the last dot. Two digits after other text count up and
    // may grow (99 to 100). A single digit, or a name of digits alone, gets 01 appended instead,
    // so v1.2 becomes v101.2.
    const std::pair<const wchar_t*, const wchar_t*> plus[] = {
        {L"shot_07.tsc", L"shot_08.tsc"},
        {L"shot.tsc", L"shot01.tsc"},
        {L"take99", L"take100"},
        {L"07", L"0701"},
        {L"shot_99.tsc", L"shot_100.tsc"},
        {L"a.b.tsc", L"a.b01.tsc"},
        {L"x.tar.gz", L"x.tar01.gz"},
        {L"v1.2", L"v101.2"},
        {L"", L""},
    };
    for (const auto& [in, out] : plus)
        EXPECT_EQ(NextNumberedFileName(in), out) << "from " << testing::PrintToString(std::wstring(in));
}

namespace {

class SavePromptTest : public ::testing::Test {
protected:
    std::optional<std::filesystem::path> Specify(std::wstring_view proposed = L"Box", bool makeName = true) {
        return SpecifyCacheFile({dialogs, boxes, history, dir.path()}, proposed, makeName);
    }
    static FileDialogAnswer Answer(Button b, std::filesystem::path folder, std::wstring name) {
        return {b, std::move(folder), std::move(name)};
    }
    tsfixture::TempDir dir;
    ScriptedDialogs dialogs;
    ScriptedBoxes boxes;
    FolderHistory history;
};

} // namespace

TEST_F(SavePromptTest, ReplacingAnExistingFileOnlyConfirmsIt) {
    tsfixture::WriteBytes(dir / "old.tsc", {1, 2, 3});
    dialogs.answers = {Answer(Button::Ok, dir.path(), L"old.tsc"),
                       Answer(Button::Ok, dir.path(), L"old.tsc")};
    boxes.answers = {false, true}; // No shows the prompt again, Yes takes the file
    const auto chosen = Specify(L"Box 01_");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, dir / "old.tsc");
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].fileName, L"Box_01_.tsc");
    EXPECT_EQ(dialogs.requests[0].folder, dir.path());
    EXPECT_TRUE(dialogs.requests[0].numberedSave);
    // After No the prompt offers the name just typed, not the first proposal.
    EXPECT_EQ(dialogs.requests[1].fileName, L"old.tsc");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, L"old.tsc already exists.\nDo you wish to replace it?");
    EXPECT_EQ(boxes.shown[0].caption, L"Save Cache");
    // The old file stays until a recording has actually replaced it.
    EXPECT_EQ(std::filesystem::file_size(dir / "old.tsc"), 3u);
}

TEST_F(SavePromptTest, PlusNumbersTheTypedNameAndDefaultExtensionIsAdded) {
    dialogs.answers = {Answer(Button::Plus, dir.path(), L"shot_07.tsc")};
    EXPECT_EQ(Specify(), dir / "shot_08.tsc");
    // Clears the recorded requests too, so the count below starts from zero.
    dialogs = {};
    dialogs.answers = {
        Answer(Button::Ok, dir.path(), L"take"),
    };
    EXPECT_EQ(Specify(), dir / "take.tsc");
    dialogs = {};
    dialogs.answers = {Answer(Button::Plus, dir.path(), L""), Answer(Button::Cancel, {}, L"")};
    EXPECT_FALSE(Specify());
    EXPECT_EQ(dialogs.requests.size(), 2u); // an empty name keeps the prompt open
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SavePromptTest, FolderHistoryRemembersChoicesAndOutlivesThePrompt) {
    const auto sub = dir / "shots";
    std::filesystem::create_directory(sub);
    const auto file = dir / "history.txt";
    {
        // The inner scope ends this history before another one loads the same file.
        FolderHistory kept(file, 2);
        dialogs.answers = {Answer(Button::Ok, sub, L"a.tsc")};
        ASSERT_TRUE(SpecifyCacheFile({dialogs, boxes, kept, dir.path()}, L"a", false));
        EXPECT_EQ(dialogs.requests[0].folder, dir.path()); // nothing remembered yet
        // The folder the prompt opened in is remembered as well, behind the chosen one.
        EXPECT_EQ(kept.folders(), (std::vector<std::filesystem::path>{sub, dir.path()}));
        kept.add(dir / "third");
        EXPECT_EQ(kept.folders(), (std::vector<std::filesystem::path>{dir / "third", sub})); // capacity 2
    }
    FolderHistory reloaded(file, 2);
    EXPECT_EQ(reloaded.mostRecent(), dir / "third");
    dialogs = {};
    dialogs.answers = {Answer(Button::Ok, sub, L"b.tsc")};
    EXPECT_TRUE(SelectCacheFile({dialogs, boxes, reloaded, {}}, sub / "a.tsc"));
    // The current file's folder wins over the most recent one, which is still "third".
    EXPECT_EQ(dialogs.requests[0].folder, sub);
    EXPECT_EQ(dialogs.requests[0].fileName, L"a.tsc");
    EXPECT_EQ(reloaded.mostRecent(), sub);
    EXPECT_FALSE(SelectCacheFile({dialogs, boxes, reloaded, {}}, {})); // the script is out: Cancel
}
