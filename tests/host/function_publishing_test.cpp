/*
 * Publishes one sample function through FPInterfaceDesc and calls it by ID. Invoke matches
 * positional and keyword arguments to the parameters, converts them, fills in defaults and passes
 * the list to the handler, which echoes it for comparison; a refused call carries an error text
 * instead. The other tests cover which table entries are refused, how values convert and print,
 * and the script listener, which outlives a test unless it is reset.
 */
#include "host/function_publishing.h"
#include "host/reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One function, f(a: integer, b: bool = false, c: string = undefined), that answers its
// arguments as an array, so a test sees what the call resolved.
FPInterfaceDesc Sample() {
    FPInterfaceDesc d({1, 2}, L"Sample", FPInterfaceKind::Mixin);
    // In each parameter the third field tells whether it is a keyword with a default, and the
    // fourth is that default. The one for c is left empty, so an omitted c reaches the handler as
    // undefined.
    FPFunctionDef f{7, L"f", FPType::Array,
                    {{L"a", FPType::Int, false, {}, L""},
                     {L"b", FPType::Bool, true, FPValue::Bool(false), L""},
                     {L"c", FPType::String, true, {}, L""}},
                    L"",
                    [](ReferenceTarget&, const std::vector<FPValue>& args) { return FPResult::Value(FPValue::Items(args)); }};
    EXPECT_TRUE(d.AddFunction(f));
    return d;
}

// One call and its outcome. The loop looks at error to decide which of the last two fields it
// compares.
struct CallCase {
    const char* what;
    FPArgs args;
    std::vector<FPValue> resolved; // when the call succeeds
    std::wstring error;            // otherwise
};

TEST(FunctionPublishing, CallsResolveKeywordsDefaultsAndReportTheHostsErrors) {
    const FPInterfaceDesc d = Sample();
    ReferenceTarget object;
    const FPValue undefined;
    // The count errors cover positional parameters only, so f wants 1 although it has three, and b
    // cannot be passed by position. Floats truncate towards zero, -2.75 to -2, and 3e9 is refused
    // because a 32-bit integer ends at 2147483647.
    const std::vector<CallCase> cases = {
        {"positional only: defaults fill in", {{FPValue::Int(3)}, {}}, {FPValue::Int(3), FPValue::Bool(false), undefined}, L""},
        {"keywords in any order and case", {{FPValue::Int(3)}, {{L"C", FPValue::String(L"x")}, {L"b", FPValue::Bool(true)}}},
         {FPValue::Int(3), FPValue::Bool(true), FPValue::String(L"x")}, L""},
        {"a positional parameter by name", {{}, {{L"a", FPValue::Int(4)}}}, {FPValue::Int(4), FPValue::Bool(false), undefined}, L""},
        {"a float truncates to an integer", {{FPValue::Float(-2.75f)}, {}}, {FPValue::Int(-2), FPValue::Bool(false), undefined}, L""},
        {"an integer is true only when exactly 1", {{FPValue::Int(1)}, {{L"b", FPValue::Int(2)}}},
         {FPValue::Int(1), FPValue::Bool(false), undefined}, L""},
        {"too few", {{}, {}}, {}, L"Argument count error: f wanted 1, got 0"},
        {"too many", {{FPValue::Int(1), FPValue::Bool(true)}, {}}, {}, L"Argument count error: f wanted 1, got 2"},
        {"unknown keyword", {{FPValue::Int(1)}, {{L"d", FPValue::Int(1)}}}, {}, L"Unknown keyword argument: d for f"},
        {"given twice", {{FPValue::Int(1)}, {{L"a", FPValue::Int(2)}}}, {}, L"Argument given twice: a for f"},
        {"wrong type", {{FPValue::String(L"x")}, {}}, {}, L"Unable to convert: \"x\" to type: integer"},
        {"a float beyond the integers", {{FPValue::Float(3e9f)}, {}}, {}, L"Unable to convert: 3e+09 to type: integer"},
        {"not a number", {{FPValue::Float(std::nanf(""))}, {}}, {}, L"Unable to convert: nan to type: integer"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FPResult r = d.Invoke(7, object, c.args);
        if (c.error.empty()) {
            // The error is wide text, narrowed character by character for the test log; that is
            // enough for ASCII messages.
            ASSERT_TRUE(r.ok()) << std::string(r.error().begin(), r.error().end());
            EXPECT_EQ(r.value().asArray(), c.resolved);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
    EXPECT_EQ(d.Invoke(8, object, FPArgs{}).error(), L"No function with ID 8 in interface Sample");
}

TEST(FunctionPublishing, TheTableRefusesTakenIDsAndNamesAndKeywordsBeforePositionals) {
    FPInterfaceDesc d = Sample();
    auto handler = [](ReferenceTarget&, const std::vector<FPValue>&) { return FPResult::Void(); };
    // The refused entries differ from acceptable ones in one respect each: a taken ID, a taken
    // name, then a keyword parameter placed before a positional one.
    EXPECT_FALSE(d.AddFunction({7, L"g", FPType::Void, {}, L"", handler}));
    EXPECT_FALSE(d.AddFunction({8, L"f", FPType::Void, {}, L"", handler}));
    EXPECT_FALSE(d.AddFunction({8, L"g", FPType::Void,
                                {{L"k", FPType::Int, true, FPValue::Int(0), L""}, {L"p", FPType::Int, false, {}, L""}},
                                L"", handler}));
    EXPECT_FALSE(d.AddProperty({7, FP_NO_FUNCTION, L"p", FPType::Int, L"", handler, {}}));
    // Accepted with ID 9, since the refused attempts before it left neither their IDs nor their
    // names in the table.
    EXPECT_TRUE(d.AddProperty({9, FP_NO_FUNCTION, L"p", FPType::Int, L"", handler, {}}));
    // Functions and properties share one set of IDs, so the property's 9 is now closed to
    // functions.
    EXPECT_FALSE(d.AddFunction({9, L"g", FPType::Void, {}, L"", handler}));
    EXPECT_EQ(d.FindProperty(9), d.FindProperty(L"p"));
    ReferenceTarget object;
    // Invoking a property's ID runs its getter, which takes no arguments, so a single one is
    // already too many.
    EXPECT_EQ(d.Invoke(9, object, FPArgs{{FPValue::Int(1)}, {}}).error(), L"Argument count error: p wanted 0, got 1");
}

TEST(FunctionPublishing, ValuesConvertAndPrintAsScriptsShowThem) {
    FPValue out;
    // Arrays count from 1; items below 1 mark nothing.
    ASSERT_TRUE(ConvertValue(FPValue::Items({FPValue::Int(3), FPValue::Int(0), FPValue::Int(1), FPValue::Int(-4)}),
                             FPType::BitArray, out));
    EXPECT_EQ(FormatValue(out), L"#{1, 3}");
    // The largest item sets the size: 3 and 1 mark bits 2 and 0, which needs three bits.
    EXPECT_EQ(out.asBits().GetSize(), 3u);
    // Items must already be numbers; a string holding a digit is not parsed. The next line shows
    // that a lone integer is not taken as an array of one.
    EXPECT_FALSE(ConvertValue(FPValue::Items({FPValue::String(L"1")}), FPType::Indices, out));
    EXPECT_FALSE(ConvertValue(FPValue::Int(1), FPType::Indices, out));
    ASSERT_TRUE(ConvertValue(FPValue::Items({FPValue::Int(0), FPValue::Int(160)}), FPType::Interval, out));
    EXPECT_EQ(out.asInterval(), Interval(0, 160));
    EXPECT_FALSE(ConvertValue(FPValue::Items({FPValue::Int(0)}), FPType::Interval, out));

    BitArray runs(10);
    // Bits count from 0 but print from 1: 0, 1, 2 become 1..3, a lone 4 becomes 5, and the pair 7,
    // 8 becomes 8..9.
    for (size_t i : {0u, 1u, 2u, 4u, 7u, 8u}) runs.Set(i);
    const std::vector<std::pair<FPValue, std::wstring>> printed = {
        {FPValue(), L"undefined"},
        {FPValue::Bool(true), L"true"},
        {FPValue::Float(1.5f), L"1.5"},
        {FPValue::Name(L"holdOut"), L"#holdOut"},
        {FPValue::Time(160), L"160t"},
        {FPValue::Bits(runs), L"#{1..3, 5, 8..9}"},
        {FPValue::Items({FPValue::Int(1), FPValue::String(L"a"), FPValue::Items({})}), L"#(1, \"a\", #())"},
    };
    for (const auto& [value, text] : printed) EXPECT_EQ(FormatValue(value), text);
}

TEST(FunctionPublishing, TheListenerGetsWhatScriptsPrint) {
    std::wstring heard;
    SetScriptListener([&](std::wstring_view text) { heard += text; });
    ScriptPrint(L"a");
    ScriptPrint(L"b\n");
    // The listener captures heard by reference, so it has to be removed before heard goes out of
    // scope.
    SetScriptListener({});
    ScriptPrint(L"dropped");
    EXPECT_EQ(heard, L"ab\n");
}

} // namespace
