/*
 * Builds one text about the open cache files from the registry, which is only read. Each entry
 * gives its path, then the sizes and counts if it has a reader, then its users with the scene
 * nodes that reference their objects. The helpers append to the same string, so the order of the
 * calls is the order of the printed lines.
 */
#include "script/cache_report.h"

#include "cachefile/registry.h"
#include "host/assets.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "playback/playback_state.h"
#include "ui/size_text.h"

namespace TesselTools {

namespace {

std::wstring Line(const wchar_t* label, const std::wstring& value) { return std::wstring(label) + value + L"\n"; }

void ReportReader(const tsCacheReader& r, std::wstring& out) {
    out += Line(L"\tFile size        : ", SizeText(uint64_t(std::max<int64_t>(r.fileSize(), 0))));
    out += Line(L"\tMesh size        : ", SizeText(uint64_t(std::max<int64_t>(r.baseDataSize(), 0))));
    out += Line(L"\tAnimation size   : ", SizeText(uint64_t(std::max<int64_t>(r.sampleDataSize(), 0))));
    out += Line(L"\tNumber of Frames : ", std::to_wstring(r.numFrames()));
    out += L"\tStep Size        : " + std::to_wstring(r.cacheStepSize()) + L" ticks\n";
    out += L"\tFrameRate        : " + std::to_wstring(r.cacheFrameRate()) + L" FPS\n";
    out += Line(L"\tObjects          : ", std::to_wstring(r.cacheNumNodes()));
    out += L"\n";
}

// The nodes showing the user's object, or why there are none.
void ReportUser(CacheUser user, std::wstring& out) {
    // The owner is dereferenced below, so an empty user and a user without an owner both stop
    // here.
    if (!user || !user->owner) {
        out += L"\t\tNULL\n";
        return;
    }
    const Object& object = user->owner->playbackObject();
    // Several nodes can reference one object, so a single user may print a list such as $'A',
    // $'B'.
    const std::vector<INode*> nodes = GetCOREInterface()->GetScene().NodesReferencing(&object);
    if (nodes.empty()) {
        out += L"\t\tEmpty (possibily deleted)\n";
        return;
    }
    out += L"\t\t";
    for (size_t i = 0; i < nodes.size(); ++i) out += (i ? L", $'" : L"$'") + nodes[i]->GetName() + L"'";
    out += L"\n";
}

} // namespace

std::wstring RegistryReport(const CacheReaderRegistry& registry) {
    std::wstring out;
    for (const auto& [path, entry] : registry.entries()) {
        out += L"Cache File : \"" + WidePathText(path) + L"\"\n";
        if (entry.reader) ReportReader(*entry.reader, out);
        const size_t n = entry.users.size();
        // n counts the entry's users. With 0 the line reads "Referenced by 0 nodes" and has no
        // colon, because no user lines follow; with 1 it reads "Referenced by 1 node :".
        out += L"\tReferenced by " + std::to_wstring(n) + L" node" + (n == 1 ? L"" : L"s") + (n >= 1 ? L" :" : L"") + L"\n";
        for (CacheUser user : entry.users) ReportUser(user, out);
    }
    return out;
}

} // namespace TesselTools
