/*
 * Picks the likely intended name for a mistyped one. Each candidate gets a distance, either a flat
 * 1 for a prefix match or a case-insensitive edit distance, and the nearest within a length-based
 * allowance wins.
 */
#include "apps/tscache/command_suggest.h"

#include <algorithm>
#include <cctype>

namespace tscache {

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            // Only one row of the table is kept: until this write row[j] is still the cell above,
            // and row[j - 1] is already the one to the left.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string NearestName(const std::string& typed, const std::vector<std::string>& names) {
    if (typed.empty()) return "";
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& name : names) {
        const bool prefix = name.size() > typed.size() && name.compare(0, typed.size(), typed) == 0;
        const size_t d = prefix ? 1 : EditDistance(typed, name);
        // exprot against export costs 2 and 6 / 3 allows it; dmup against dump also costs 2, but 4
        // / 3 allows only 1.
        const size_t allowed = std::max<size_t>(1, std::max(typed.size(), name.size()) / 3);
        if (d <= allowed && (best.empty() || d < bestDistance)) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace tscache
