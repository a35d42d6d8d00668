#include "host/interface.h"
#include "host/plugin_api.h"
#include "host/plugin_manager.h"
#include "host/storage/class_directory.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path kBadModules = TS_BAD_MODULES_DIR;

struct BadModule {
    const char* file;
    const char* reason; // part of the problem's message
};

const BadModule kBadCases[] = {
    {"no_exports.so", "does not export LibDescription"},
    {"wrong_version.so", "built for plug-in version 0x3A980F00, this host takes 0x3E802A00"},
    {"no_class.so", "LibClassDesc(0) answered no class"},
    {"refuses_init.so", "LibInitialize failed"},
};

TEST(PluginManager, RefusesEachBadModuleWithTheReason) {
    for (const BadModule& c : kBadCases) {
        SCOPED_TRACE(c.file);
        Interface ip;
        const int builtins = ip.GetClassDirectory().Count();
        PluginManager pm(ip.GetClassDirectory());
        EXPECT_FALSE(pm.LoadModule(kBadModules / c.file));
        ASSERT_EQ(pm.Problems().size(), 1u);
        const std::string& message = pm.Problems()[0].message;
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_TRUE(pm.Modules().empty());
        EXPECT_EQ(ip.GetClassDirectory().Count(), builtins);
    }
}

TEST(PluginManager, AFolderOfBadModulesAndOtherFilesLoadsNothingAndReportsEachModule) {
    tsfixture::TempDir dir;
    for (const BadModule& c : kBadCases) std::filesystem::copy_file(kBadModules / c.file, dir / c.file);
    std::ofstream(dir / "garbage.so") << "not a shared object";
    std::ofstream(dir / "readme.txt") << "not a module name";
    std::filesystem::create_directory(dir / "nested.so");

    Interface ip;
    PluginManager pm(ip.GetClassDirectory());
    EXPECT_EQ(pm.LoadFolder(dir.path()), 0);
    ASSERT_EQ(pm.Problems().size(), std::size(kBadCases) + 1);
    // In file-name order: garbage.so first.
    EXPECT_EQ(pm.Problems()[0].path.filename(), "garbage.so");
    EXPECT_NE(pm.Problems()[0].message.find("not a loadable module"), std::string::npos);
}

TEST(PluginManager, AMissingFolderIsAProblem) {
    Interface ip;
    PluginManager pm(ip.GetClassDirectory());
    EXPECT_EQ(pm.LoadFolder(kBadModules / "no such folder"), 0);
    ASSERT_EQ(pm.Problems().size(), 1u);
    EXPECT_NE(pm.Problems()[0].message.find("cannot be listed"), std::string::npos);
}

TEST(PluginManager, TakesAnotherSdkRevisionOfTheSameApiOnly) {
    EXPECT_TRUE(PluginVersionAccepted(kPluginApiVersion));
    EXPECT_TRUE(PluginVersionAccepted(kPluginApiVersion | 0x07));
    EXPECT_FALSE(PluginVersionAccepted(kPluginApiVersion + 0x100)); // another API
    EXPECT_FALSE(PluginVersionAccepted(0x3A980F00));                 // another release
}

} // namespace
