// tscache info FILE [--json]: the header, derived figures, totals and the element table.

#include "apps/tscache/commands.h"
#include "ui/size_text.h"

#include <iostream>

namespace tscache {

namespace {

// JSON keys are text, but the map is walked in numeric order and ordered_json keeps the order of
// insertion, so channel 2 comes before channel 10. Starting from object() makes an empty map print
// as {} and not as null.
nlohmann::ordered_json ChannelsJson(const std::map<int, int32_t>& channels) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [channel, count] : channels) j[std::to_string(channel)] = count;
    return j;
}

// The same shape for a single element: of each channel's data only the map vertex count is
// reported.
nlohmann::ordered_json ChannelsJson(const std::map<int, TesselTools::ElementChannel>& channels) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [channel, ec] : channels) j[std::to_string(channel)] = ec.numMapVerts;
    return j;
}

// The cache's range in its own frames; null when its frame rate is not a rate.
nlohmann::ordered_json FrameNumber(const TesselTools::tsCacheReader& r, double ticks) {
    // The nullptr becomes a JSON null, which a reader of the output can tell from frame 0.
    if (r.cacheFrameRate() <= 0) return nullptr;
    // Ticks over ticks per second are seconds, and seconds times the rate are frames: one second's
    // worth of ticks at 30 fps gives 30. The arithmetic is done in double and narrowed once at the
    // end.
    return JsonFloat(float(ticks * double(r.cacheFrameRate()) / double(TIME_TICKSPERSEC)));
}

} // namespace

// Builds the whole description of a cache, both for --json and as a source of figures for
// PrintCacheSummary. The reader must have its header loaded, since info() is dereferenced without
// a test.
nlohmann::ordered_json InfoJson(TesselTools::tsCacheReader& r) {
    uint64_t memoryTotal = 0, memoryLoaded = 0;
    // The call fills both figures; only the total goes into the result.
    r.memoryUsage(memoryTotal, memoryLoaded);
    const TesselTools::CacheInfo& info = *r.info();
    nlohmann::ordered_json j = {
        {"path", r.path().string()},
        {"fileSize", r.fileSize()},
        {"fileVersion", r.fileVersion()},
        {"cacheStart", r.cacheStart()},
        {"cacheEnd", r.cacheEnd()},
        {"cacheStepSize", r.cacheStepSize()},
        {"cacheFrameRate", r.cacheFrameRate()},
        {"firstFrame", FrameNumber(r, r.cacheStart())},
        {"lastFrame", FrameNumber(r, r.cacheEnd())},
        {"frameStep", FrameNumber(r, r.cacheStepSize())},
        {"cacheNumNodes", r.cacheNumNodes()},
        {"cacheNumSamples", r.cacheNumSamples()},
        {"cacheHasVisibility", r.cacheHasVisibility()},
        {"cacheHasSpecifiedNormals", r.cacheHasSpecifiedNormals()},
        {"sampleBlockSize", r.sampleBlockSize()},
        {"nodeTableOffset", r.nodeTableOffset()},
        {"transformDataOffset", r.transformDataOffset()},
        {"deformDataOffset", nullptr},
        {"numFrames", r.numFrames()},
        {"baseDataSize", r.baseDataSize()},
        {"sampleDataSize", r.sampleDataSize()},
        {"memoryTotal", memoryTotal},
        {"totalVerts", info.totalVerts},
        {"totalFaces", info.totalFaces},
        {"channels", ChannelsJson(info.channelTotals)},
        {"deformation", nullptr},
    };
    // Both deformation keys were put in as null above, so they exist for a cache without
    // deformation too. Assigning here replaces the values and leaves the keys at their place in
    // the order.
    if (const TesselTools::DeformIndex* d = r.deformIndex()) {
        j["deformDataOffset"] = r.deformDataOffset();
        j["deformation"] = {{"recordCount", d->recordCount},
                            {"keyCount", d->keyCount},
                            {"vertexCount", d->vertexCount},
                            {"deformElementCount", d->deformElementCount}};
    }
    // Starting from array() makes a cache without elements print [] and not null.
    nlohmann::ordered_json elements = nlohmann::ordered_json::array();
    for (int i = 0; i < r.cacheNumNodes(); ++i) {
        const TesselTools::ElementInfo& e = r.element(i);
        // The JSON library expects its strings in UTF-8, so the wide element name is converted
        // first.
        elements.push_back({{"index", i},
                            {"name", Utf8(e.name)},
                            {"numVerts", e.numVerts},
                            {"numFaces", e.numFaces},
                            {"boundsMin", ToJson(e.boundsMin)},
                            {"boundsMax", ToJson(e.boundsMax)},
                            {"hasSpecifiedNormals", e.hasSpecifiedNormals != 0},
                            {"channels", ChannelsJson(e.channels)}});
    }
    j["elements"] = std::move(elements);
    return j;
}

namespace {

std::string Size(uint64_t bytes) { return Utf8(TesselTools::SizeText(bytes)); }

} // namespace

// Takes the frame numbers, the memory total and the deformation figures from InfoJson, so the text
// and the JSON can't disagree on them, and the rest from the reader. A frame number that is null
// there prints as the word null here.
void PrintCacheSummary(TesselTools::tsCacheReader& r) {
    const nlohmann::ordered_json j = InfoJson(r);
    const auto& info = *r.info();
    std::cout << r.path().string() << '\n'
              << "  version " << r.fileVersion() << ", " << Size(uint64_t(r.fileSize())) << '\n'
              << "  elements   " << r.cacheNumNodes() << " (" << info.totalVerts << " vertices, "
              << info.totalFaces << " faces)\n"
              << "  samples    " << r.cacheNumSamples() << ", ticks " << r.cacheStart() << " to " << r.cacheEnd()
              << " every " << r.cacheStepSize() << " (" << r.numFrames() << " frames at " << r.cacheFrameRate()
              << " fps)\n"
              << "  frames     " << j["firstFrame"].dump() << " to " << j["lastFrame"].dump() << " every "
              << j["frameStep"].dump() << '\n'
              << "  visibility " << (r.cacheHasVisibility() ? "animated" : "always visible")
              << ", explicit normals " << (r.cacheHasSpecifiedNormals() ? "yes" : "no") << '\n'
              << "  base data  " << Size(uint64_t(r.baseDataSize())) << ", sample data "
              << Size(uint64_t(r.sampleDataSize())) << ", in memory when loaded "
              << Size(j["memoryTotal"].get<uint64_t>()) << '\n';
    std::cout << "  channels  ";
    if (info.channelTotals.empty()) std::cout << " none";
    for (const auto& [channel, count] : info.channelTotals) std::cout << ' ' << channel << " (" << count << ')';
    std::cout << '\n';
    // j is const, and reading a missing key of a const object is undefined in this library.
    // InfoJson sets "deformation" in every case, so testing for null is enough; a new key read
    // here must be set there as well.
    if (const auto& d = j["deformation"]; !d.is_null())
        std::cout << "  deformation " << d["deformElementCount"] << " elements, " << d["vertexCount"]
                  << " vertices, " << d["keyCount"] << " keys of " << d["recordCount"] << " records\n";
    // Names at most ten elements, to keep the summary short: a cache of 12 lists [0] to [9] and
    // then says "and 2 more".
    const int shown = std::min(r.cacheNumNodes(), 10);
    for (int i = 0; i < shown; ++i) {
        const auto& e = r.element(i);
        std::cout << "  [" << i << "] " << Utf8(e.name) << ": " << e.numVerts << " vertices, " << e.numFaces
                  << " faces\n";
    }
    if (r.cacheNumNodes() > shown)
        std::cout << "  ... and " << r.cacheNumNodes() - shown << " more (tscache ls lists them all)\n";
}

void AddInfoCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("info", "Show a cache's header, sizes and element table");
    // The options write into these strings and flags when the command line is parsed, after this
    // function has returned. Shared ownership by the lambdas keeps them alive until the command
    // has run.
    auto file = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("FILE", *file, "Cache file (.tsc)")->required();
    cmd->add_flag("--json", *json, "Print JSON on stdout");
    // The callback fires during parsing and only stores the work in run, which main calls
    // afterwards. Exceptions from the work therefore reach main's handlers around run() and not
    // those around the parse.
    cmd->callback([&run, file, json] {
        run = [file, json] {
            auto r = OpenCache(*file, *json);
            if (!r) return int(kExitCacheError);
            // Built ahead of the check for plain text as well, so that the deformation index has
            // been asked for by the time fileChanged() is called.
            const nlohmann::ordered_json j = InfoJson(*r);
            // The deformation index is read apart from the header; another file may hold the name by now.
            if (r->fileChanged()) return ReportCacheError(*r, *json);
            if (*json) PrintJson(j);
            else PrintCacheSummary(*r);
            return int(kExitOk);
        };
    });
}

} // namespace tscache
