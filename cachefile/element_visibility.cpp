/*
 * Turns a decided visibility into explode's key tests, and the viewport or render options into
 * hide and delete flags.
 */
#include "cachefile/element_visibility.h"

namespace TesselTools {

bool KeyedHidden(const ElementVisibility& v, const ElementPlayState& e, const PlaybackSettings& s) {
    return !v.shown() || (e.notStarted && s.inORT == kOrtHide);
}

bool Gone(const ElementVisibility& v, const ElementPlayState& e) { return v.removed() && !e.notStarted; }

StoredHiddenTreatment ViewportTreatment(bool hideObjects, bool deleteObjects, bool animPlaying) {
    const bool deleteFaces = deleteObjects && !animPlaying;
    // At most one flag is set: both options on give {false, true}, or {true, false} during
    // playback.
    return {!deleteFaces && hideObjects, deleteFaces};
}

StoredHiddenTreatment RenderTreatment(bool dontDelete) { return {false, !dontDelete}; }

} // namespace TesselTools
