// tscache dump FILE --sample S [--json]: every element's stored record at one sample.

#include "apps/tscache/commands.h"

#include <iostream>

namespace tscache {

// Parsing fills the shared values and stores the runner; the cache is opened only when run is
// called. The runner holds its own shared pointers, so the values outlive this function.
void AddDumpCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("dump", "Print every element's stored transform and visibility at a sample");
    auto file = std::make_shared<std::string>();
    auto sample = std::make_shared<int>(0);
    auto json = std::make_shared<bool>(false);
    cmd->add_option("FILE", *file, "Cache file (.tsc)")->required();
    cmd->add_option("--sample,-s", *sample, "Sample index, from 0")->required()->default_str("");
    cmd->add_flag("--json", *json, "Print JSON on stdout");
    cmd->callback([&run, file, sample, json] {
        run = [file, sample, json] {
            auto r = OpenCache(*file, *json);
            // The cast makes this return an int like the others, which the lambda's deduced result
            // type requires.
            if (!r) return int(kExitCacheError);
            const int s = *sample;
            // Checked before any lookup, because sampleTransforms and sampleVisible both take this
            // index: a cache of 10 samples accepts 0 to 9.
            if (s < 0 || s >= r->cacheNumSamples())
                throw UsageError("sample " + std::to_string(s) + " is outside 0.." +
                                 std::to_string(r->cacheNumSamples() - 1));
            std::vector<Matrix3> transforms;
            if (!r->sampleTransforms(transforms, s)) return ReportCacheError(*r, *json);
            if (*json) {
                nlohmann::ordered_json elements = nlohmann::ordered_json::array();
                for (int n = 0; n < int(transforms.size()); ++n)
                    elements.push_back({{"index", n},
                                        {"transform", ToJson(transforms[size_t(n)])},
                                        {"visible", r->sampleVisible(n, s)}});
                PrintJson({{"sample", s}, {"elements", std::move(elements)}});
            } else {
                // One tab-separated line per element: index, visibility, then the transform's
                // values, each written as JSON text. Hidden elements are listed with their
                // transforms too.
                for (int n = 0; n < int(transforms.size()); ++n) {
                    std::cout << n << '\t' << (r->sampleVisible(n, s) ? "visible" : "hidden");
                    for (const auto& v : ToJson(transforms[size_t(n)])) std::cout << '\t' << v.dump();
                    std::cout << '\n';
                }
            }
            return int(kExitOk);
        };
    });
}

} // namespace tscache
