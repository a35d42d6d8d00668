/*
 * Prepares a cache object for drawing and measures what it draws, so that a camera can be fitted
 * to it. PrepareDisplay changes the object and its node first; FramingTimes then picks scene
 * times, and DisplayBounds plays the cache at each of them into a recording window and gathers the
 * drawn points into one box. The order matters, because the display parameters set in the first
 * step decide what the recording contains. The measuring goes through the same Build and Display
 * calls as the real pictures.
 */
#include "apps/tscache/render_view.h"

#include "host/material.h"
#include "host/recording_window.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "playback/time_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tscache {

using namespace TesselTools;

namespace {

// One framing time a scene frame, up to this many over the range.
constexpr int64_t kFramingTimes = 256;
// Times stay well inside what a TimeValue holds, whatever the mapping's span.
constexpr int64_t kTimeBound = INT32_MAX / 2;
const Point3 kFileWireColour{0.35f, 0.75f, 0.95f};

// A multi-material whose sub-materials tell material IDs apart.
std::shared_ptr<Mtl> Palette() {
    // Neighbouring entries differ clearly in hue, and they fill sub-material slots 0 to 7 in this
    // order.
    const Point3 colours[] = {{0.80f, 0.62f, 0.35f}, {0.40f, 0.62f, 0.85f}, {0.55f, 0.78f, 0.45f},
                              {0.85f, 0.45f, 0.45f}, {0.70f, 0.55f, 0.85f}, {0.85f, 0.80f, 0.40f},
                              {0.40f, 0.80f, 0.78f}, {0.75f, 0.75f, 0.75f}};
    auto multi = std::make_shared<MultiMtl>();
    for (int i = 0; i < int(std::size(colours)); ++i) {
        auto m = std::make_shared<Mtl>();
        m->diffuse = colours[i];
        multi->SetSubMtl(i, m);
    }
    return multi;
}

// Anything but the two names, including the empty default, gives level 0.
int LevelOf(const std::string& level) {
    return level == "elements" ? tsCache_obj::kElementsLevel : level == "gizmo" ? tsCache_obj::kGizmoLevel : 0;
}

// The scene range over which the time mapping plays the cache from its first sample to its
// last. The mapping is linear in time from the play start when neither the speed nor the
// playback frame is animated; its slope is read from the mapping itself.
std::pair<int64_t, int64_t> PlayedRange(const tsCache_obj& object, const tsCacheReader& reader) {
    const PlaybackOptions o = object.playbackOptions();
    const SceneClock clock = object.sceneClock();
    // With an animated speed or frame a slope measured at the start would not hold later, so the
    // animation range stands in for the played range.
    if (o.playUseGraph || o.playSpeed.Animated()) {
        const Interval anim = GetCOREInterface()->GetAnimRange();
        return {anim.Start(), anim.End()};
    }
    // Multiplied in 64 bits and then clamped, so a large start frame cannot overflow and t0 plus
    // one frame still fits a TimeValue.
    const int64_t start = int64_t(o.playStart) * clock.ticksPerFrame;
    const TimeValue t0 = TimeValue(std::clamp<int64_t>(start, -kTimeBound, kTimeBound));
    const TimeValue t1 = TimeValue(t0 + clock.ticksPerFrame);
    // Cache position gained for each scene tick, measured over one frame from the play start.
    const double slope = (double(PlaybackPosition(t1, reader, o, clock)) - double(PlaybackPosition(t0, reader, o, clock))) /
                         double(clock.ticksPerFrame);
    // With a slope of 2 and a last sample at position 9600 the cache plays through in 4800 ticks.
    // The absolute value makes the range run forward from t0 for a negative slope too.
    const double span = double(LastSamplePosition(reader)) / std::abs(slope);
    // A slope of zero divides to infinity, or to NaN when the last position is zero too. The cache
    // then stands still, and the start time alone is enough.
    if (!std::isfinite(span)) return {t0, t0};
    // The cap is applied to the double, before the cast, so that the cast to int64_t stays in
    // range.
    return {t0, int64_t(t0) + int64_t(std::min(std::ceil(span), double(2 * kTimeBound)))};
}

void AddDrawn(const RecordingGraphicsWindow& gw, Box3& box) {
    for (const DrawRecord& r : gw.records())
        if (r.kind == DrawKind::Mesh || r.kind == DrawKind::Polyline || r.kind == DrawKind::Marker)
            for (const Point3& p : r.worldPoints()) box += p;
}

// The box is only ever widened, never reset, so the caller passes an empty one. On a false result
// it may already hold points from earlier times.
bool RecordBounds(PlaybackSession& session, INode& node, const std::vector<TimeValue>& times, DWORD limits, Box3& box) {
    RecordingGraphicsWindow gw;
    ViewExp vpt;
    vpt.setGW(&gw);
    for (const TimeValue t : times) {
        const bool built = session.Build(t, [&] {
            // AddDrawn walks all records in the window, so those of the previous time are dropped
            // first.
            gw.clearRecords();
            gw.setRndLimits(limits);
            session.object->Display(t, &node, &vpt, 0);
            AddDrawn(gw, box);
        });
        if (!built) return false;
    }
    return true;
}

} // namespace

INode& PrepareDisplay(PlaybackSession& session, const tsCacheReader& reader, const RenderShow& show) {
    tsCache_obj& object = *session.object;
    INode* node = session.node;
    if (!node) {
        node = session.scene.GetScene().CreateNode(session.object, L"Cache");
        node->SetWireColor(kFileWireColour);
    }
    // A material the scene already gives the node is kept.
    if (!node->GetMtl()) {
        const std::shared_ptr<Mtl> library = reader.firstMaterial();
        node->SetMtl(library ? library : Palette());
    }
    const int level = LevelOf(show.level);
    if (!show.select.empty()) {
        if (level != tsCache_obj::kElementsLevel) throw UsageError("--select shows only with --level elements");
        object.elementSelection() = ElementSet(ParseElementList(show.select, reader.cacheNumNodes(), "--select"));
    }
    IParamBlock2& b = object.params();
    // Both values are written even when the options are off, so what a scene file stores for them
    // does not show up in the pictures.
    b.SetValue(pb_vpDisplayIcon, 0, show.icon ? 1 : 0);
    b.SetValue(pb_vpShowMarkers, 0, show.markers ? 1 : 0);
    if (show.markers) {
        // Markers stand for elements hidden in the mesh, not deleted from it.
        b.SetValue(pb_vpDeleteObjects, 0, 0);
        b.SetValue(pb_vpHideObjects, 0, 1);
    }
    XFormModes modes;
    object.ActivateSubobjSel(level, modes);
    return *node;
}

DWORD RenderLimits(const RenderShow& show) { return GW_Z_BUFFER | GW_ILLUM | (show.wire ? GW_WIREFRAME : 0); }

std::vector<TimeValue> FramingTimes(const tsCache_obj& object, const tsCacheReader& reader, TimeValue firstDrawn,
                                    TimeValue lastDrawn) {
    auto [lo, hi] = PlayedRange(object, reader);
    // The range is widened to the drawn times first and clamped afterwards. Using lo as the lower
    // bound of hi on the next line keeps the range from turning round.
    lo = std::clamp<int64_t>(std::min<int64_t>(lo, firstDrawn), -kTimeBound, kTimeBound);
    hi = std::clamp<int64_t>(std::max<int64_t>(hi, lastDrawn), lo, kTimeBound);
    const int64_t tpf = std::max<int64_t>(1, object.sceneClock().ticksPerFrame);
    // One time a frame: 0 to 16000 ticks at 160 a frame gives 101 times. Longer ranges spread 256
    // times evenly, and the minimum of 2 keeps count - 1 from being zero.
    const int64_t count = std::clamp<int64_t>((hi - lo) / tpf + 1, 2, kFramingTimes);
    std::vector<TimeValue> times;
    for (int64_t i = 0; i < count; ++i) times.push_back(TimeValue(lo + (hi - lo) * i / (count - 1)));
    // When lo equals hi the loop yields the same time twice. The times never decrease, so equal
    // ones are adjacent and unique is enough.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

bool DisplayBounds(PlaybackSession& session, INode& node, const std::vector<TimeValue>& times, DWORD limits,
                   const RenderShow& show, Box3& box) {
    IParamBlock2& b = session.object->params();
    const bool sizeIcon = show.icon && b.GetFloat(pb_iconSize, 0) <= 0.0f;
    if (sizeIcon) {
        // The icon is switched off for the first pass so that only the rest of the display is
        // measured.
        b.SetValue(pb_vpDisplayIcon, 0, 0);
        Box3 rest;
        if (!RecordBounds(session, node, times, limits, rest)) return false;
        const Point3 side = rest.IsEmpty() ? Point3{1, 1, 1} : rest.pmax - rest.pmin;
        // If the rest measures 8 x 4 x 2, the icon gets size 2. The lower limit keeps it above
        // zero even for a display without extent. The size stays on the object, so the pictures
        // use it too.
        b.SetValue(pb_iconSize, 0, std::max(0.25f * std::max({side.x, side.y, side.z}), 1e-3f));
        b.SetValue(pb_vpDisplayIcon, 0, 1);
    }
    return RecordBounds(session, node, times, limits, box);
}

} // namespace tscache
