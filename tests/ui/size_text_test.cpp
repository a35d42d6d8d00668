/*
 * Runs a table of byte counts through the wide and the UTF-8 formatter, expecting the same text
 * from both.
 */
#include "ui/size_text.h"

#include <cstdint>
#include <cwchar>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using TesselTools::SizeText;
using TesselTools::SizeTextUtf8;

constexpr uint64_t KB = uint64_t{1} << 10, MB = uint64_t{1} << 20, GB = uint64_t{1} << 30,
                   TB = uint64_t{1} << 40;

// Whole multiples of a unit print without decimals, others with two: 1536 / 1024 gives 1.50, and
// GB + 1 still reads 1.00.
TEST(SizeTextTest, PicksLargestUnitAndFormat) {
    const struct {
        uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 B"},
        {1, L"1 B"},
        {1000, L"1000 B"},
        {1023, L"1023 B"},
        {KB, L"1 KB"},
        {1536, L"1.50 KB"},
        {2048, L"2 KB"},
        {MB - 1, L"1024.00 KB"}, // float rounding reaches the next unit's value
        {MB, L"1 MB"},
        {GB + 1, L"1.00 GB"},
        {3 * GB + GB / 4, L"3.25 GB"},
        {2 * TB, L"2 TB"},
        {1024 * TB, L"1024 TB"}, // TB is the largest unit
        {std::numeric_limits<uint64_t>::max(), L"16777216.00 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
        // The expected texts are plain ASCII, so narrowing them one wchar_t at a time yields their
        // UTF-8 bytes.
        EXPECT_EQ(SizeTextUtf8(c.bytes), std::string(c.text, c.text + std::wcslen(c.text))) << c.bytes;
    }
}

} // namespace
