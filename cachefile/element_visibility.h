#pragma once
// Whether an element is shown, hidden or removed at the evaluated time, and why. This is the
// one place that combines what decides it:
//   - the play range: SelectSample (sample_selection.h) sets inPlayRange and notStarted from
//     the element's position under the out-of-range types;
//   - the group actions: EvaluatePlayback sets removedByGroup;
//   - the cache's own visibility flag at the element's sample (caches with visibility data);
//   - the settings: how an element the cache stores as hidden is treated (hideFaces,
//     deleteFaces, from the viewport or render options below).
// The mesh assembly (tsCacheReader::updateElementStates), explode's visibility keys and the
// command line's report all ask DecideVisibility instead of re-deriving it.

#include "cachefile/play_state.h"

#include <cstdint>

namespace TesselTools {

enum class Presence : uint8_t {
    kShown,   // in the mesh and drawn
    kHidden,  // in the mesh with its faces hidden
    kRemoved, // not in the mesh at all
};

// The first rule that applies, in the order DecideVisibility tries them.
enum class VisibilityReason : uint8_t {
    kRemovedByGroup, // a delete group removed it (by age or by distance)
    kNotStarted,     // outside its play range before the start of play, under Hide
    kOutOfRange,     // outside its play range otherwise (after the end under Hide, or no samples)
    kStoredHidden,   // the cache stores it as hidden at its sample; the settings pick the presence
    kPlaying,        // inside its play range and visible in the cache
};

struct ElementVisibility {
    Presence presence = Presence::kShown;
    VisibilityReason reason = VisibilityReason::kPlaying;

    bool shown() const { return presence == Presence::kShown; }
    bool hidden() const { return presence == Presence::kHidden; }
    bool removed() const { return presence == Presence::kRemoved; }
    friend bool operator==(const ElementVisibility&, const ElementVisibility&) = default;
};

// storedVisible: the cache's flag at e.sampleIndex; true for a cache without visibility data.
// Removed when a group removed it or it is outside its play range. Stored hidden: removed
// under deleteFaces, else hidden under hideFaces, else shown. Otherwise shown.
// Inline: the assembly asks once per element and frame.
inline ElementVisibility DecideVisibility(const ElementPlayState& e, const PlaybackSettings& s, bool storedVisible) {
    using enum Presence;
    using enum VisibilityReason;
    if (e.removedByGroup) return {kRemoved, kRemovedByGroup};
    if (!e.inPlayRange) return {kRemoved, e.notStarted ? kNotStarted : kOutOfRange};
    if (storedVisible) return {kShown, kPlaying};
    if (s.deleteFaces) return {kRemoved, kStoredHidden};
    return {s.hideFaces ? kHidden : kShown, kStoredHidden};
}

// The material ID the assembly gives the element's faces in place of their own, -1 none: a
// group's override while the element is in the mesh, else the render's Set Mat ID (s.matID,
// with s.applyMatID) on a hidden element.
inline int32_t DecideMaterial(const ElementVisibility& v, const ElementPlayState& e, const PlaybackSettings& s) {
    if (v.removed()) return -1;
    if (e.matIDOverrideSet) return e.matIDOverride;
    if (v.hidden() && s.applyMatID && s.matID >= 0) return s.matID;
    return -1;
}

// Explode's keys. Hidden: not shown, or not started under a Hide before-range type (which
// keys a reversed play that holds its last sample before it starts as hidden too). Gone:
// removed after it has started, so it gets no further keys.
bool KeyedHidden(const ElementVisibility& v, const ElementPlayState& e, const PlaybackSettings& s);
bool Gone(const ElementVisibility& v, const ElementPlayState& e);

// How the settings treat an element the cache stores as hidden.
struct StoredHiddenTreatment {
    bool hideFaces = false;
    bool deleteFaces = false;
};
// Viewport: deleted under Delete Faces unless the host is playing the animation (deleting
// faces would rebuild the topology every frame), else hidden under Hide Faces, else shown.
StoredHiddenTreatment ViewportTreatment(bool hideObjects, bool deleteObjects, bool animPlaying);
// Render: deleted unless Don't Delete is on; never hidden.
StoredHiddenTreatment RenderTreatment(bool dontDelete);

} // namespace TesselTools
