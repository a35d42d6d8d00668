#pragma once
// What tscache render shows and from where: the object's own display, set up as the
// options ask (sub-object level, element selection, icon, markers), the node it is drawn
// through, and a camera that frames everything that display draws over the played range.

#include "apps/tscache/playback_cli.h"
#include "host/graphics_window.h"

#include <string>
#include <vector>

namespace tscache {

struct RenderShow {
    std::string level;  // "", "elements" or "gizmo"
    std::string select; // element indices shown selected at the Elements level
    bool icon = false;  // the object's icon
    bool markers = false; // crosses where elements are hidden
    bool wire = false;
};

// Sets up session's object for the pictures and answers the node it is drawn through: the
// --scene node, or a fresh node at the origin when a FILE plays. A node without a material
// takes the cache's library, else a palette that tells material IDs apart. The icon and the
// markers show only when asked (an icon of size 0 is sized to the cache when framed). A
// selection the cache lacks, or one asked for away from the Elements level, is a UsageError.
INode& PrepareDisplay(PlaybackSession& session, const TesselTools::tsCacheReader& reader, const RenderShow& show);

// The render limits of the window the pictures are drawn in.
DWORD RenderLimits(const RenderShow& show);

// The scene times the camera frames: one a frame, at most a few hundred, evenly spaced over
// the scene range in which the object's time mapping plays its cache from the first sample
// to the last (the scene's animation range when the mapping is animated), widened to the
// first and last times drawn.
std::vector<TimeValue> FramingTimes(const TesselTools::tsCache_obj& object, const TesselTools::tsCacheReader& reader,
                                    TimeValue firstDrawn, TimeValue lastDrawn);

// The world box of everything the object's Display draws at those times, through a
// recording window with the limits given. With the icon asked for at size 0 the icon is
// first sized to a quarter of the rest's largest side. False when the cache could not be
// played.
bool DisplayBounds(PlaybackSession& session, INode& node, const std::vector<TimeValue>& times, DWORD limits,
                   const RenderShow& show, Box3& box);

} // namespace tscache
