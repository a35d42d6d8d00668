/*
 * Looks up interface texts by number and pins down how long a result lasts. Fetches share one
 * buffer, so a returned pointer shows the newest text, and a caller that needs an older one must
 * copy it first. The lookup depends on a module handle held as global state.
 */
#include "resources/strings.h"

#include <gtest/gtest.h>
#include <cwchar>
#include <string>

using namespace TesselTools;

namespace {

TEST(StringTable, AnswersTheTextsByNumber) {
    const struct {
        int id;
        const wchar_t* text;
    } cases[] = {
        {1, L"Tessel"},
        {2, L"Tessel"},
        {3, L"TS Cache"},
        {4, L"TS_Cache"},
        {9, L"Select objects to add"},
        {50, L"Add node"},
        {59, L"%s already exists.\nDo you wish to replace it?"},
        {80, L"Set Material ID"},
        {114, L"controller parameter must be (an array of) nodes/controllers, got: "},
        {137, L"Remove All Groups"},
        {149, L"Move Group"},
        {2013, L"Remove Selected"},
    };
    for (const auto& c : cases) {
        const wchar_t* s = GetString(c.id);
        // Stops here on null, because building a std::wstring from a null pointer is undefined.
        ASSERT_NE(s, nullptr) << c.id;
        EXPECT_EQ(std::wstring(s), c.text) << c.id;
    }
}

TEST(StringTable, AMissingNumberGivesNull) {
    for (int id : {0, 6, 97, 107, 148, 152, 2005, -1, 100000}) EXPECT_EQ(GetString(id), nullptr) << id;
    // The same missing number gives an empty string through StringText, so its callers need no
    // null check.
    EXPECT_EQ(StringText(107), L"");
}

TEST(StringTable, EveryFetchOverwritesTheOneSharedBuffer) {
    const wchar_t* first = GetString(IDS_CLASS_NAME);
    const wchar_t* second = GetString(IDS_UNDO_ADD_NODE);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::wstring(first), L"Add node");
    // The longest text fits the buffer whole.
    const wchar_t* tip = GetString(IDS_TIP_DELETE_OBJECTS);
    EXPECT_LT(std::wcslen(tip), size_t(kStringBufferSize));
    // Compares the last 11 characters, the length of "performance", which a cut-off text would not
    // end with.
    EXPECT_EQ(std::wstring(tip).substr(std::wcslen(tip) - 11), L"performance");
}

TEST(StringTable, WithoutTheModuleHandleThereAreNoTexts) {
    const void* module = ResourceModule();
    ASSERT_NE(module, nullptr); // set when the program was loaded
    SetResourceModule(nullptr);
    EXPECT_EQ(GetString(IDS_CLASS_NAME), nullptr);
    EXPECT_EQ(std::wstring(ResString{IDS_CLASS_NAME}), L"");
    // The handle outlives this test, so it is put back for the tests that follow. The checks in
    // between are non-fatal, so a failure there still reaches this line.
    SetResourceModule(module);
    EXPECT_EQ(std::wstring(ResString{IDS_CLASS_NAME}), L"TS Cache");
}

} // namespace
