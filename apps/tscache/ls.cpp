// tscache ls FILE [PATTERN]: the elements whose names match a wildcard pattern.

#include "apps/tscache/commands.h"
#include "host/text.h"

#include <iostream>

namespace tscache {

void AddLsCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("ls", "List elements as <index><TAB><name>, optionally filtered");
    // Shared with the lambdas because parsing fills these in, and the command reads them, after
    // this function has returned.
    auto file = std::make_shared<std::string>();
    // The default matches every name, so leaving PATTERN out lists all elements.
    auto pattern = std::make_shared<std::string>("*");
    auto json = std::make_shared<bool>(false);
    cmd->add_option("FILE", *file, "Cache file (.tsc)")->required();
    cmd->add_option("PATTERN", *pattern, "Wildcard pattern: * any run, ? one character, case ignored");
    cmd->add_flag("--json", *json, "Print JSON on stdout: [{\"index\", \"name\"}]");
    cmd->callback([&run, file, pattern, json] {
        run = [file, pattern, json] {
            auto r = OpenCache(*file, *json);
            if (!r) return int(kExitCacheError);
            // Keyed by element index, so the output ascends by index and elements that share a
            // name each keep a line of their own.
            std::map<int, std::wstring> matches;
            r->elementNamesMatching(FromUTF8(*pattern), matches);
            // Gathered here and printed in one go, while plain lines go out as they are met. With
            // no match it stays an empty array and prints as [].
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const auto& [index, name] : matches) {
                if (*json) list.push_back({{"index", index}, {"name", Utf8(name)}});
                else std::cout << index << '\t' << Utf8(name) << '\n';
            }
            if (*json) PrintJson(list);
            // No match is an answer, not an error; a script reads the empty list.
            if (matches.empty()) std::cerr << "tscache: no element of " << *file << " matches '" << *pattern << "'\n";
            return int(kExitOk);
        };
    });
}

} // namespace tscache
