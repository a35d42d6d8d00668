// The file dialog's folder browser: what it lists, where clicks and typed paths lead, what
// it confirms, and folders that are missing, looping or too large.

#include "ui/file_browser.h"

#include "host/text.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace TesselTools;
namespace fs = std::filesystem;
using Kind = FileBrowser::EntryKind;

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// when the next line runs. The folder must exist already, since opening a stream does not create
// one.
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// shots/ with b.tsc, A.tsc, c.TSC, notes.txt, the folders zeta/, Alpha/ and x.tsc/.
class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resolves links in the temporary path, so that comparing the browser's folder with paths
        // built from root does not fail where the system's temporary folder is itself a link.
        root = fs::canonical(dir.path());
        shots = root / "shots";
        // Creates shots/ along with the first subfolder, so the folders have to come before the
        // files placed in them.
        for (const char* d : {"zeta", "Alpha", "x.tsc"}) fs::create_directories(shots / d);
        for (const char* f : {"b.tsc", "A.tsc", "c.TSC", "notes.txt"}) Touch(shots / f);
        Touch(shots / "zeta" / "deep.tsc");
    }
    FileDialogRequest request(bool open) const {
        FileDialogRequest r;
        r.folder = shots;
        r.patterns = {L"*.tsc"};
        r.defaultExtension = L"tsc";
        // This flag is what separates an open request from a save request in these tests.
        r.fileMustExist = open;
        // Two entries, so index 2 is the first one out of range.
        r.history = {root, shots / "zeta"};
        return r;
    }
    static std::vector<std::wstring> Names(const FileBrowser& b) {
        std::vector<std::wstring> out;
        for (const auto& e : b.entries()) out.push_back(e.name);
        return out;
    }
    tsfixture::TempDir dir;
    fs::path root, shots;
};

} // namespace

TEST_F(FileBrowserTest, ListsTheParentThenFoldersThenMatchingFilesEachSorted) {
    const FileBrowser b(request(true));
    EXPECT_EQ(b.folder(), shots);
    // The indices used in the other tests come from this order: 0 is the parent, 1 to 3 the
    // folders and 4 to 6 the files. The pattern also matches c.TSC, so its case does not matter,
    // and notes.txt is left out.
    EXPECT_EQ(Names(b), (std::vector<std::wstring>{L"..", L"Alpha", L"x.tsc", L"zeta", L"A.tsc", L"b.tsc", L"c.TSC"}));
    EXPECT_EQ(b.entries()[0].kind, Kind::Parent);
    EXPECT_EQ(b.entries()[2].kind, Kind::Folder); // a folder named like a cache is a folder
    EXPECT_EQ(b.entries()[4].kind, Kind::File);
    EXPECT_TRUE(b.listingNote().empty());

    FileDialogRequest all = request(true);
    // An empty pattern list filters nothing, which raises the count from 7 to 8.
    all.patterns.clear();
    EXPECT_EQ(FileBrowser(all).entries().size(), 8u); // notes.txt too
}

TEST_F(FileBrowserTest, ClicksHistoryAndTypedFoldersMove) {
    FileBrowser b(request(true));
    b.click(3); // zeta
    EXPECT_EQ(b.folder(), shots / "zeta");
    EXPECT_EQ(Names(b), (std::vector<std::wstring>{L"..", L"deep.tsc"}));
    // Clicking a file fills in its name and marks the entry but leaves the dialog open; clicking a
    // folder or the parent moves there and clears the mark.
    b.click(1);
    EXPECT_EQ(b.fileName(), L"deep.tsc");
    EXPECT_EQ(b.chosenEntry(), 1);
    b.click(0); // ..
    EXPECT_EQ(b.folder(), shots);
    EXPECT_EQ(b.chosenEntry(), -1);

    EXPECT_FALSE(b.goTo("missing"));
    EXPECT_NE(b.error().find(L"does not exist"), std::wstring::npos);
    EXPECT_EQ(b.folder(), shots) << "a refused folder leaves the listing where it was";
    // Relative paths start from the current folder, and the parent step is resolved, so the folder
    // reads shots/zeta. A successful move also clears the error left by the refused one.
    EXPECT_TRUE(b.goTo("Alpha/../zeta"));
    EXPECT_EQ(b.folder(), shots / "zeta");
    EXPECT_TRUE(b.error().empty());
    EXPECT_TRUE(b.chooseHistory(0));
    EXPECT_EQ(b.folder(), root);
    EXPECT_FALSE(b.chooseHistory(2));
}

TEST_F(FileBrowserTest, ConfirmTakesOnlyWhatTheDialogAllows) {
    struct Case {
        bool open;
        std::string typed; // "<root>" is replaced by the test folder
        bool closes;
        fs::path folder;      // closes: the answer's folder, relative to root
        std::wstring name;    // closes: its name; else a part of the error (or empty: moved)
    };
    const Case cases[] = {
        {true, "b.tsc", true, "shots", L"b.tsc"},
        {true, "b", true, "shots", L"b.tsc"}, // the default extension
        {true, "zeta/deep.tsc", true, "shots/zeta", L"deep.tsc"},
        {true, "<root>/shots/A.tsc", true, "shots", L"A.tsc"},
        {true, "missing.tsc", false, {}, L"was not found"},
        {false, "missing", true, "shots", L"missing.tsc"},
        {false, "b.tsc", true, "shots", L"b.tsc"}, // the prompt asks about replacing it
        {false, "nowhere/new.tsc", false, {}, L"does not exist"},
        {false, "", false, {}, L"file name"},
        {true, "zeta", false, {}, L""}, // a folder is entered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new browser for each case keeps an entered folder or an error from affecting the next
        // one.
        FileBrowser b(request(c.open));
        std::string typed = c.typed;
        // Searching backwards from position 0 tests for a prefix. The six characters of the
        // placeholder are dropped, leaving "/shots/A.tsc" to append to the real root.
        if (typed.rfind("<root>", 0) == 0) typed = root.string() + typed.substr(6);
        // Widens one byte at a time, which is right for ASCII text.
        b.setFileName(std::wstring(typed.begin(), typed.end()));
        ASSERT_EQ(b.confirm(), c.closes) << ToUTF8(b.error());
        if (c.closes) {
            // The answer splits what was typed: "zeta/deep.tsc" gives the folder shots/zeta and
            // the name deep.tsc.
            const FileDialogAnswer a = b.answer(FileDialogAnswer::Button::Ok);
            EXPECT_EQ(a.folder, root / c.folder);
            EXPECT_EQ(a.fileName, c.name);
        } else if (c.name.empty()) {
            // Entering a folder does not close the dialog. It moves the listing and empties the
            // name field, so confirming again would not act on the old text.
            EXPECT_EQ(b.folder(), shots / typed);
            EXPECT_EQ(b.fileName(), L"");
        } else {
            EXPECT_NE(b.error().find(c.name), std::wstring::npos) << ToUTF8(b.error());
        }
    }
}

TEST_F(FileBrowserTest, DoubleClickOnAFileConfirmsAndPlusAnswersTheField) {
    FileBrowser b(request(true));
    EXPECT_FALSE(b.doubleClick(1)); // a folder: entered, still open
    EXPECT_EQ(b.folder(), shots / "Alpha");
    b.up();
    EXPECT_TRUE(b.doubleClick(5));
    EXPECT_EQ(b.answer(FileDialogAnswer::Button::Ok).fileName, L"b.tsc");

    FileBrowser save(request(false));
    save.setFileName(L"shot_07.tsc");
    // Plus is answered without confirm() having run and hands over the field as typed, while
    // Cancel below gives no name even though the field is filled.
    const FileDialogAnswer plus = save.answer(FileDialogAnswer::Button::Plus);
    EXPECT_EQ(plus.folder, shots);
    EXPECT_EQ(plus.fileName, L"shot_07.tsc"); // the prompt numbers it
    EXPECT_EQ(save.answer(FileDialogAnswer::Button::Cancel).fileName, L"");
}

TEST_F(FileBrowserTest, MissingFoldersLinksThatLoopAndLargeFoldersAreShownNotFollowed) {
    FileDialogRequest gone = request(true);
    // Two levels are missing, so going up one would still end in a folder that does not exist.
    gone.folder = shots / "gone" / "away";
    FileBrowser b(gone);
    EXPECT_NE(b.listingNote().find(L"Cannot list"), std::wstring::npos);
    ASSERT_EQ(Names(b), (std::vector<std::wstring>{L".."}));
    b.click(0);
    EXPECT_EQ(b.folder(), shots) << "up from a missing folder goes to the nearest one there";

    // Link targets are relative to the folder holding the link: "loop" leads to itself, and ".."
    // inside zeta leads back to shots.
    fs::create_symlink("loop", shots / "loop");           // a link to itself
    fs::create_symlink("nothing", shots / "dangling.tsc"); // to nothing
    fs::create_directory_symlink("..", shots / "zeta" / "back");
    FileBrowser links(request(true));
    std::vector<std::wstring> unreadable;
    for (const auto& e : links.entries())
        if (e.kind == Kind::Unreadable) unreadable.push_back(e.name);
    // Unreadable entries are listed whatever the pattern, since "loop" does not match *.tsc. The
    // link in zeta is not part of this folder, so the note counts 2.
    EXPECT_EQ(unreadable, (std::vector<std::wstring>{L"dangling.tsc", L"loop"}));
    EXPECT_NE(links.listingNote().find(L"2 entries cannot be read"), std::wstring::npos);
    // The last entry is the looping link; clicking it reports an error.
    links.click(int(links.entries().size()) - 1);
    EXPECT_NE(links.error().find(L"loop cannot be read"), std::wstring::npos);
    // Each "zeta/back" returns to shots, so two rounds end there too, and the folder is reported
    // by its resolved path.
    ASSERT_TRUE(links.goTo("zeta/back/zeta/back"));
    EXPECT_EQ(links.folder(), shots) << "a link back up does not deepen the path";

    for (int i = 0; i < 30; ++i) Touch(root / ("f" + std::to_string(i) + ".tsc"));
    FileDialogRequest many = request(true);
    many.folder = root;
    // The first limit caps the entries kept, and the parent entry is not counted in it.
    const FileBrowser cut(many, {10, 1000});
    EXPECT_EQ(cut.entries().size(), 11u); // ".." and ten
    EXPECT_NE(cut.listingNote().find(L"Only the first 10 entries"), std::wstring::npos);
    // The second limit stops after 5 entries have been looked at. Whatever root holds here passes
    // the filter, so 5 looked at means 5 listed, plus the parent.
    const FileBrowser scanned(many, {1000, 5});
    EXPECT_EQ(scanned.entries().size(), 6u);
    EXPECT_FALSE(scanned.listingNote().empty());
    // Reaching a limit exactly must not be reported as a cut listing: root holds 30 files and one
    // folder, 31 entries.
    EXPECT_TRUE(FileBrowser(many, {31, 1000}).listingNote().empty()) << "shots/ and 30 files fit exactly";
}
