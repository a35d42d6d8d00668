// tscache ls FILE [PATTERN]: the elements whose names match a wildcard pattern.

#include "apps/tscache/commands.h"
#include "host/text.h"

#include <iostream>

namespace tscache {

void AddLsCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("ls", "List elements as <index><TAB><name>, optionally filtered");
    auto file = std::make_shared<std::string>();
    auto pattern = std::make_shared<std::string>("*");
    cmd->add_option("FILE", *file, "Cache file (.tsc)")->required();
    cmd->add_option("PATTERN", *pattern, "Wildcard pattern: * any run, ? one character, case ignored");
    cmd->callback([&run, file, pattern] {
        run = [file, pattern] {
            auto r = OpenCache(*file, false);
            if (!r) return int(kExitCacheError);
            std::map<int, std::wstring> matches;
            r->elementNamesMatching(FromUTF8(*pattern), matches);
            for (const auto& [index, name] : matches) std::cout << index << '\t' << Utf8(name) << '\n';
            return int(kExitOk);
        };
    });
}

} // namespace tscache
