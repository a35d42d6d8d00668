// README.md's examples are run as they stand and must print what the README says, so the
// documentation cannot drift from the program (convention in readme_examples.h).

#include "tests/apps/readme_examples.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ReadmeExamples, BlocksAndWildcards) {
    // The second command is followed only by a blank line before the unindented text, so its
    // expected output ends up empty. The third is indented by 8, so the JSON line at 4 ends its
    // block.
    const std::string md = "Text\n\n"
                           "    $ tscache info a.tsc\n"
                           "    a.tsc\n"
                           "      version ...\n"
                           "    ...\n"
                           "    $ tscache ls a.tsc\n"
                           "\n"
                           "Not output\n\n"
                           "        $ echo 'nested'\n"
                           "        nested\n"
                           "    {\"json\": 1}\n";
    const auto ex = tstest::ReadmeExamples(md);
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_EQ(ex[0].line, 3);
    EXPECT_EQ(ex[0].command, "tscache info a.tsc");
    EXPECT_EQ(ex[0].expected, (std::vector<std::string>{"a.tsc", "  version ...", "..."}));
    EXPECT_TRUE(ex[1].expected.empty());
    EXPECT_EQ(ex[2].expected, (std::vector<std::string>{"nested"})); // a shallower line ends the block

    struct Case {
        std::vector<std::string> expected;
        std::string actual;
        bool matches;
    };
    // A lone "..." may stand for no lines at all, as with "a\nz\n", but the lines after it must
    // still come. Parts around an inline "..." must appear in order, so "x 1 z 2 y" fails. An
    // empty expectation matches only empty output.
    const std::vector<Case> cases = {
        {{"a.tsc", "  version ..."}, "a.tsc\n  version 3, 1 KB\n", true},
        {{"a.tsc", "  version ..."}, "a.tsc\n", false},
        {{"a", "...", "z"}, "a\nb\nc\nz\n", true},
        {{"a", "...", "z"}, "a\nz\n", true},
        {{"a", "...", "z"}, "a\nb\n", false},
        {{"x ... y ... z"}, "x 1 y 2 z", true},
        {{"x ... y ... z"}, "x 1 z 2 y", false},
        {{"wrote 5 frames"}, "wrote 3 frames\n", false},
        {{}, "", true},
        {{}, "anything\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(tstest::MatchesExpected(c.expected, c.actual), c.matches) << c.actual;
}

// Runs in a fresh folder that holds the repository's examples and tests, with tscache on
// PATH, so every output the README writes (under build/) lands there.
TEST(ReadmeExamples, EveryCommandPrintsWhatTheReadmeShows) {
    const std::filesystem::path root = TS_ROOT;
    const auto examples = tstest::ReadmeExamples(ReadText(root / "README.md"));
    ASSERT_GE(examples.size(), 20u) << "the README's examples were not found";
    // The script and captured output get a folder of their own, so commands that list the working
    // folder do not see them.
    tsfixture::TempDir work, logs;
    std::filesystem::create_directory(work / "build");
    // These are links, not copies: a README command that wrote below them would change the
    // repository itself. Only build is a real folder here.
    for (const char* shared : {"examples", "tests"}) std::filesystem::create_directory_symlink(root / shared, work / shared);
    if (std::filesystem::exists(root / "build/node"))
        std::filesystem::create_directory_symlink(root / "build/node", work / "build/node");
    const std::filesystem::path bin = std::filesystem::path(TSCACHE_EXE).parent_path();
    for (const tstest::ReadmeExample& ex : examples) {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the shell reads it. The exit after cd keeps a command from running in the
        // wrong folder.
        std::ofstream(logs / "run.sh") << "cd '" << work.path().string() << "' || exit 99\n"
                                       << "PATH='" << bin.string() << "':\"$PATH\"\n"
                                       << ex.command << '\n';
        // Input comes from /dev/null, so a command that reads it meets the end of input instead of
        // waiting. The two output streams go to separate files, to be joined in a fixed order.
        const std::string shell = "sh '" + (logs / "run.sh").string() + "' >'" + (logs / "out").string() + "' 2>'" +
                                  (logs / "err").string() + "' </dev/null";
        (void)std::system(shell.c_str());
        // Only the text is compared; the exit status is ignored, so a README example may show a
        // command that fails.
        const std::string actual = ReadText(logs / "out") + ReadText(logs / "err");
        std::string expected;
        for (const std::string& l : ex.expected) expected += l + '\n';
        EXPECT_TRUE(tstest::MatchesExpected(ex.expected, actual))
            << "README.md:" << ex.line << ": $ " << ex.command << "\n--- the README shows:\n"
            << expected << "--- it prints:\n"
            << actual;
    }
}
