/*
 * Turns a cache reader, an operation's counters, a node, a group or a path into the strings and
 * the bar rectangle the panel shows. The functions share no state and do not call one another; the
 * caller passes in all that each one needs. A null reader or node is an accepted input with its
 * own answer. After a failure a reader is asked for its error text at most, so its sizes and
 * counts are not shown.
 */
#include "rollouts/status_texts.h"

#include "cachefile/reader.h"
#include "host/scene/node.h"
#include "resources/strings.h"
#include "ui/size_text.h"

#include <filesystem>

namespace TesselTools {

std::wstring ComputedStatus(bool hasPath, tsCacheReader* reader) {
    if (!hasPath) return StringText(IDS_NO_CACHE_FILE);
    if (reader && reader->hasFailed()) return reader->errorText();
    if (reader) {
        uint64_t total = 0, loaded = 0;
        reader->memoryUsage(total, loaded);
        if (total > 0) return L"F:" + SizeText(total) + L", M:" + SizeText(loaded);
    }
    return StringText(IDS_FILE_NOT_FOUND);
}

StatusPaint StatusBar(int32_t done, int32_t total, int width, int height, std::wstring text) {
    StatusPaint p;
    if (done < 0 || total < 0) {
        p.text = std::move(text);
        return p;
    }
    p.bar = true;
    // A report past the end fills the field, never beyond it; 0 of 0 shows an empty bar.
    const double part = total > 0 ? std::min(1.0, double(done) / double(total)) : 0.0;
    // The cast cuts the fraction off: 1 of 3 over 100 pixels fills 33, and the full width is
    // reached only once done has reached total.
    p.fill = {0, 0, int(part * double(width)), height};
    return p;
}

std::array<std::wstring, 7> FileInfoTexts(const tsCacheReader* reader) {
    if (!reader || reader->hasFailed()) return {};
    // Sizes are raised to 0 while still signed; cast directly, -1 would become a huge unsigned
    // number.
    return {SizeText(uint64_t(std::max<int64_t>(0, reader->fileSize()))),
            SizeText(uint64_t(std::max<int64_t>(0, reader->baseDataSize()))),
            SizeText(uint64_t(std::max<int64_t>(0, reader->sampleDataSize()))),
            std::to_wstring(reader->numFrames()),
            std::to_wstring(reader->cacheStepSize()) + L" ticks",
            std::to_wstring(reader->cacheFrameRate()) + L" FPS",
            std::to_wstring(reader->cacheNumNodes())};
}

std::wstring NodeListLine(const INode* node) {
    if (!node || node->IsDeleted()) return StringText(IDS_DELETED_NODE);
    return node->GetName();
}

std::wstring GroupListLine(const ElementGroup& group) {
    const size_t n = group.elements().size();
    return std::wstring(group.name()) + L" (" + std::to_wstring(n) + L" node" + (n == 1 ? L"" : L"s") + L")";
}

std::wstring FileFieldText(const std::wstring& path) {
    if (path.empty()) return StringText(IDS_NO_FILE);
    return std::filesystem::path(path).filename().wstring();
}

} // namespace TesselTools
