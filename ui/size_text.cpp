/*
 * Walks a table of binary units from largest to smallest and writes the count in the first one
 * that fits; the wide form reuses that text, so both always agree.
 */
#include "ui/size_text.h"

#include <cstdio>

namespace TesselTools {

std::string SizeTextUtf8(uint64_t bytes) {
    struct Unit {
        uint64_t size;
        const char* name;
    };
    static constexpr Unit kUnits[] = {
        {uint64_t{1} << 40, "TB"},
        {uint64_t{1} << 30, "GB"},
        {uint64_t{1} << 20, "MB"},
        {uint64_t{1} << 10, "KB"},
        {1, "B"},
    };
    char buf[64];
    // Zero is below even the 1-byte unit, so the loop skips every row and this preset text is
    // returned.
    int n = std::snprintf(buf, sizeof buf, "%llu %s", 0ull, "B");
    for (const Unit& u : kUnits) {
        if (bytes < u.size) continue;
        // 1536 leaves 512 over 1024, so it takes the decimal branch; plain bytes always divide by
        // 1.
        if (bytes % u.size == 0) {
            n = std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(bytes / u.size),
                              u.name);
        } else {
            // Single precision, as the display rounds it: 1 GB plus one byte shows "1.00 GB".
            const float value = static_cast<float>(bytes) / static_cast<float>(u.size);
            n = std::snprintf(buf, sizeof buf, "%.2f %s", static_cast<double>(value), u.name);
        }
        break;
    }
    return std::string(buf, n > 0 ? size_t(n) : 0);
}

std::wstring SizeText(uint64_t bytes) {
    const std::string text = SizeTextUtf8(bytes);
    return std::wstring(text.begin(), text.end()); // ASCII only, so widening is exact
}

} // namespace TesselTools
