/*
 * Exercises the plug-in as a loadable module, first through its raw exported functions and then
 * through the plug-in manager. The manager tests follow a class from module to class directory,
 * and from there to objects in a scene, a saved byte buffer and a second scene. Lifetime rules the
 * order throughout: descriptors and objects made by a module depend on its loaded code, so they
 * must be finished with before it is closed.
 */
#include "host/dynamic_module.h"
#include "host/interface.h"
#include "host/paramblock.h"
#include "host/plugin_api.h"
#include "host/plugin_manager.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "plugin/class_desc.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

const std::filesystem::path kModule = TS_PLUGIN_MODULE;
constexpr Class_ID kIdentity{0x74131F4A, 0x5C615BBA};

// The cast is unchecked, so F must match the exported function's real signature. A missing symbol
// comes back as null, which callers test before calling.
template <class F> F Entry(ModuleHandle h, const char* name) { return reinterpret_cast<F>(FindModuleSymbol(h, name)); }

// Checks a class descriptor against the identity table. Names share one buffer: each is
// copied before the next is fetched.
void ExpectIdentityTable(ClassDesc& cd) {
    EXPECT_EQ(cd.ClassID(), kIdentity);
    EXPECT_EQ(cd.SuperClassID(), GEOMOBJECT_CLASS_ID);
    EXPECT_EQ(std::wstring(cd.ClassName()), L"TS Cache");
    EXPECT_EQ(std::wstring(cd.Category()), L"Tessel");
    EXPECT_EQ(std::wstring(cd.InternalName()), L"TS_Cache");
    EXPECT_TRUE(cd.IsPublic());
    EXPECT_TRUE(cd.OkToCreate());
    // A failed ASSERT leaves only this helper, not the test that called it; the caller carries on
    // with its next statement.
    ASSERT_EQ(cd.NumParamBlockDescs(), 1);
    ParamBlockDesc2* block = cd.GetParamBlockDescByID(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->InternalName(), L"params");
    // The parameter block must point back to the very descriptor it was reached through, which
    // matters because the module and the program each have their own copy.
    EXPECT_EQ(block->GetClassDesc(), &cd);
}

TEST(PluginModule, ExportsTheEntryPointsOnly) {
    std::string error;
    ModuleHandle h = OpenModule(kModule, error);
    ASSERT_NE(h, nullptr) << error;
    auto description = Entry<LibDescriptionFn>(h, "LibDescription");
    auto numberClasses = Entry<LibNumberClassesFn>(h, "LibNumberClasses");
    auto classDesc = Entry<LibClassDescFn>(h, "LibClassDesc");
    auto version = Entry<LibVersionFn>(h, "LibVersion");
    auto initialize = Entry<LibInitializeFn>(h, "LibInitialize");
    auto shutdown = Entry<LibShutdownFn>(h, "LibShutdown");
    ASSERT_TRUE(description && numberClasses && classDesc && version && initialize && shutdown);

    EXPECT_EQ(std::wstring(description()), L"Tessel");
    EXPECT_EQ(numberClasses(), 1);
    EXPECT_EQ(version(), 0x3E802A00u);
    EXPECT_EQ(initialize(), 1);
    // With one class, 0 is the only valid index; one past the end and a negative index both give
    // null.
    EXPECT_EQ(classDesc(1), nullptr);
    EXPECT_EQ(classDesc(-1), nullptr);
    ClassDesc* cd = classDesc(0);
    ASSERT_NE(cd, nullptr);
    ExpectIdentityTable(*cd);
    // The module publishes the script interface with its class.
    ASSERT_EQ(cd->NumInterfaces(), 1);
    const FPInterfaceDesc* fns = cd->GetInterface(Interface_ID(0x4306492f, 0x5c20f67c));
    ASSERT_NE(fns, nullptr);
    EXPECT_EQ(fns->Name(), L"TS_Cache_Fns");
    EXPECT_EQ(fns->Functions().size(), 34u);
    EXPECT_EQ(fns->Properties().size(), 10u);
    // The module's own copy of the plug-in is hidden: the program's descriptor is another.
    EXPECT_NE(cd, static_cast<ClassDesc*>(&GetCacheObjDesc()));
    // These are the mangled names of TesselTools::GetCacheObjDesc() and
    // TesselTools::GetString(int). Looking them up must fail, since only the plain-named entry
    // points are meant to be visible.
    EXPECT_EQ(FindModuleSymbol(h, "_ZN11TesselTools15GetCacheObjDescEv"), nullptr);
    EXPECT_EQ(FindModuleSymbol(h, "_ZN11TesselTools9GetStringEi"), nullptr);
    EXPECT_EQ(shutdown(), 1);
    // Comes last because cd, fns and the function pointers all lead into the module and are
    // invalid once it is unloaded.
    CloseModule(h);
}

TEST(PluginModule, TheLinkedDescriptorHasTheSameIdentityAndCreatesWithTheLoadingFlag) {
    tsCache_objClassDesc& cd = GetCacheObjDesc();
    ExpectIdentityTable(cd);
    EXPECT_NE(cd.HInstance(), nullptr);
    // The flag given to Create shows up as loading() on the new object: false for one made afresh,
    // true for one about to be filled from a file.
    auto fresh = std::dynamic_pointer_cast<tsCache_obj>(cd.Create(false));
    auto loaded = std::dynamic_pointer_cast<tsCache_obj>(cd.Create(true));
    ASSERT_TRUE(fresh && loaded);
    EXPECT_FALSE(fresh->loading());
    EXPECT_TRUE(loaded->loading());
    EXPECT_EQ(loaded->ClassID(), kIdentity);
}

// Makes ip the current core interface for the length of each test. TearDown runs after the test
// body's locals are destroyed, so a test with its own PluginManager must empty its scenes before
// it returns.
class ModuleSceneTest : public ::testing::Test {
protected:
    void SetUp() override { SetCOREInterface(&ip); }
    void TearDown() override {
        // The module's objects go before the module does.
        ip.GetScene().DeleteAllNodes();
        theHold.Clear();
        SetCOREInterface(nullptr);
    }
    Interface ip;
};

TEST_F(ModuleSceneTest, ASavedCacheObjectLoadsBackThroughTheModule) {
    PluginManager pm(ip.GetClassDirectory());
    ASSERT_TRUE(pm.LoadModule(kModule)) << pm.Problems().at(0).message;
    ASSERT_EQ(pm.Modules().size(), 1u);
    EXPECT_EQ(pm.Modules()[0].description, L"Tessel");
    ClassDesc* cd = ip.GetClassDirectory().Find(GEOMOBJECT_CLASS_ID, kIdentity);
    ASSERT_NE(cd, nullptr);
    // The directory hands out the module's own descriptor, not a copy, so it is valid only while
    // pm keeps the module loaded.
    EXPECT_EQ(cd, pm.Modules()[0].classes.at(0));

    auto obj = std::dynamic_pointer_cast<Object>(cd->Create(false));
    ASSERT_NE(obj, nullptr);
    auto* block = dynamic_cast<IParamBlock2*>(obj->GetReference(0));
    ASSERT_NE(block, nullptr);
    // Sets the value that is looked for after the round trip; 20 is exact in floating point, so
    // the final check can compare for equality.
    block->SetValue(pb_iconSize, 0, 20.0f);
    ip.GetScene().CreateNode(obj, L"Cache");
    // Gives up the test's own share of the object, so that deleting the scene's nodes at the end
    // is not held back by it.
    obj.reset();
    std::vector<uint8_t> bytes;
    const SceneFileResult saved = SaveSceneToBytes(ip, bytes);
    ASSERT_TRUE(saved) << saved.message;

    {
        Interface without; // no module: the class is unknown and the load refused
        const SceneFileResult r = LoadSceneFromBytes(without, bytes);
        EXPECT_FALSE(r);
        // The refusal must name the unknown class, here by the first half of its class ID in
        // hexadecimal.
        EXPECT_NE(r.message.find("74131F4A"), std::string::npos) << r.message;
    }

    Interface fresh;
    SetCOREInterface(&fresh);
    // Declared after fresh and therefore destroyed before it, so the class directory is still
    // there when the manager unloads its module.
    PluginManager again(fresh.GetClassDirectory());
    ASSERT_TRUE(again.LoadModule(kModule));
    const SceneFileResult r = LoadSceneFromBytes(fresh, bytes);
    ASSERT_TRUE(r) << r.message;
    INode* node = fresh.GetScene().GetINodeByName(L"Cache");
    ASSERT_NE(node, nullptr);
    Object* loaded = node->GetObjectRef();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ClassID(), kIdentity);
    EXPECT_EQ(loaded->SuperClassID(), GEOMOBJECT_CLASS_ID);
    auto* loadedBlock = dynamic_cast<IParamBlock2*>(loaded->GetReference(0));
    ASSERT_NE(loadedBlock, nullptr);
    // The loaded block must belong to the descriptor registered in the second interface's
    // directory, the one the object was created from.
    EXPECT_EQ(loadedBlock->GetDesc().GetClassDesc(), fresh.GetClassDirectory().Find(GEOMOBJECT_CLASS_ID, kIdentity));
    EXPECT_EQ(loadedBlock->GetFloat(pb_iconSize), 20.0f);
    // Both scenes go before the modules do (the managers unload them as the test ends).
    fresh.GetScene().DeleteAllNodes();
    // Must happen before fresh goes out of scope, or the global core interface would be left
    // pointing at a destroyed object.
    SetCOREInterface(&ip);
    ip.GetScene().DeleteAllNodes();
}

TEST_F(ModuleSceneTest, ASecondModuleOfTheSameClassIsRefused) {
    tsfixture::TempDir dir;
    // Two copies under different names count as different files, so the second gets past the
    // same-file check and is stopped by its class identity instead.
    std::filesystem::copy_file(kModule, dir / "a_cache.so");
    std::filesystem::copy_file(kModule, dir / "b_cache.so");
    PluginManager pm(ip.GetClassDirectory());
    EXPECT_EQ(pm.LoadFolder(dir.path()), 1);
    EXPECT_FALSE(pm.LoadModule(dir / "a_cache.so")); // the same file twice
    // The folder load takes a_cache.so and reports b_cache.so as problem 0; loading a_cache.so
    // again adds problem 1. Only one module stays.
    ASSERT_EQ(pm.Problems().size(), 2u);
    const std::string& clash = pm.Problems()[0].message;
    EXPECT_NE(clash.find("b_cache.so"), std::string::npos) << clash;
    // The message gives the superclass ID first, then both halves of the class ID.
    EXPECT_NE(clash.find("class 'TS Cache' (0x00000010, 0x74131F4A:0x5C615BBA) is registered already"),
              std::string::npos)
        << clash;
    EXPECT_NE(pm.Problems()[1].message.find("loaded already"), std::string::npos);
    ASSERT_EQ(pm.Modules().size(), 1u);
    EXPECT_EQ(ip.GetClassDirectory().Find(GEOMOBJECT_CLASS_ID, kIdentity), pm.Modules()[0].classes.at(0));

    pm.UnloadAll();
    EXPECT_TRUE(pm.Modules().empty());
    // Unloading must also withdraw the descriptor, or the directory would keep a pointer into
    // unloaded code.
    EXPECT_EQ(ip.GetClassDirectory().Find(GEOMOBJECT_CLASS_ID, kIdentity), nullptr);
    // The program's own descriptor may take the identity now.
    EXPECT_TRUE(ip.GetClassDirectory().Register(&GetCacheObjDesc()));
    ip.GetClassDirectory().Unregister(&GetCacheObjDesc());
}

} // namespace
