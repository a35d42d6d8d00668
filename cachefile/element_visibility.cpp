#include "cachefile/element_visibility.h"

namespace TesselTools {

ElementVisibility DecideVisibility(const ElementPlayState& e, const PlaybackSettings& s, bool storedVisible) {
    using enum Presence;
    using enum VisibilityReason;
    if (e.removedByGroup) return {kRemoved, kRemovedByGroup};
    if (!e.inPlayRange) return {kRemoved, e.notStarted ? kNotStarted : kOutOfRange};
    if (storedVisible) return {kShown, kPlaying};
    if (s.deleteFaces) return {kRemoved, kStoredHidden};
    return {s.hideFaces ? kHidden : kShown, kStoredHidden};
}

int32_t DecideMaterial(const ElementVisibility& v, const ElementPlayState& e, const PlaybackSettings& s) {
    if (v.removed()) return -1;
    if (e.matIDOverrideSet) return e.matIDOverride;
    if (v.hidden() && s.applyMatID && s.matID >= 0) return s.matID;
    return -1;
}

bool KeyedHidden(const ElementVisibility& v, const ElementPlayState& e, const PlaybackSettings& s) {
    return !v.shown() || (e.notStarted && s.inORT == kOrtHide);
}

bool Gone(const ElementVisibility& v, const ElementPlayState& e) { return v.removed() && !e.notStarted; }

StoredHiddenTreatment ViewportTreatment(bool hideObjects, bool deleteObjects, bool animPlaying) {
    const bool deleteFaces = deleteObjects && !animPlaying;
    return {!deleteFaces && hideObjects, deleteFaces};
}

StoredHiddenTreatment RenderTreatment(bool dontDelete) { return {false, !dontDelete}; }

} // namespace TesselTools
