/*
 * One pass over the words after the command name, driven by a table, joins each listed option with
 * its value or its bare default.
 */
#include "apps/tscache/optional_values.h"

#include <algorithm>

namespace tscache {

namespace {

struct OptionalValue {
    const char* command;
    const char* option;
    std::vector<std::string> values;
    const char* bare; // the value of the option given alone
};

const std::vector<OptionalValue>& Table() {
    static const std::vector<OptionalValue> table = {
        {"record", "--deform", {"on", "off", "auto"}, "on"},
    };
    return table;
}

} // namespace

std::vector<std::string> JoinOptionalValues(std::vector<std::string> args) {
    if (args.empty()) return args;
    for (const OptionalValue& o : Table()) {
        if (args[0] != o.command) continue;
        // The size is read again on each turn because the erase below shortens args.
        for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
            if (args[i] != o.option) continue;
            const bool valued = i + 1 < args.size() &&
                                std::find(o.values.begin(), o.values.end(), args[i + 1]) != o.values.end();
            // "record --deform auto x" becomes "record --deform=auto x", while "record --deform x"
            // becomes "record --deform=on x".
            args[i] = std::string(o.option) + '=' + (valued ? args[i + 1] : std::string(o.bare));
            if (valued) args.erase(args.begin() + std::ptrdiff_t(i) + 1);
        }
    }
    return args;
}

} // namespace tscache
