/*
 * DrawIcon picks a drawer by strip name, and the drawer adds lines and filled shapes to the
 * caller's draw list. Positions are fractions of the icon's side, turned into screen points by At,
 * so a shape keeps its proportions at any size. Strokes scale as well but are held to at least one
 * pixel, which keeps small icons readable. Each drawer's last branch takes whatever index is left
 * over, so DrawIcon's range checks must match the number of images.
 */
#include "apps/studio/icons.h"

#include <cmath>

namespace studio {

namespace {

constexpr ImU32 kInk = IM_COL32(230, 230, 235, 255);
constexpr ImU32 kAccent = IM_COL32(240, 170, 60, 255);
constexpr ImU32 kCool = IM_COL32(90, 170, 240, 255);
constexpr ImU32 kRed = IM_COL32(230, 90, 80, 255);

// Maps a fraction of the icon to the screen, y running down: with o (10, 20) and s 32, the point
// (0.5, 0.25) becomes (26, 28).
ImVec2 At(ImVec2 o, float s, float x, float y) { return ImVec2(o.x + x * s, o.y + y * s); }

// A sheet of paper with a folded corner: the cache file.
void Sheet(ImDrawList* d, ImVec2 o, float s) {
    const ImVec2 pts[] = {At(o, s, 0.25f, 0.12f), At(o, s, 0.62f, 0.12f), At(o, s, 0.78f, 0.28f),
                          At(o, s, 0.78f, 0.88f), At(o, s, 0.25f, 0.88f)};
    // The count must match pts. The closed flag adds the left edge, from the last point back to
    // the first.
    d->AddPolyline(pts, 5, kInk, ImDrawFlags_Closed, std::max(1.0f, s * 0.06f));
}

void Arrow(ImDrawList* d, ImVec2 from, ImVec2 to, ImU32 c, float w) {
    d->AddLine(from, to, c, w);
    const float dx = to.x - from.x, dy = to.y - from.y, l = std::sqrt(dx * dx + dy * dy);
    // Equal ends give no direction, and dividing by the length would fail; the head is left out.
    if (l <= 0.0f) return;
    const float ux = dx / l, uy = dy / l, h = w * 2.5f;
    // The tip sits on to, and the other corners lie h back and h to either side. From (0, 0) to
    // (10, 0) with w 2, h is 5 and they are (5, 5) and (5, -5).
    d->AddTriangleFilled(to, ImVec2(to.x - ux * h - uy * h, to.y - uy * h + ux * h),
                         ImVec2(to.x - ux * h + uy * h, to.y - uy * h - ux * h), c);
}

void CacheFile(ImDrawList* d, int i, ImVec2 o, float s) {
    const float w = std::max(1.0f, s * 0.08f);
    Sheet(d, o, s);
    switch (i) {
    case 0: // new: a plus
        d->AddLine(At(o, s, 0.52f, 0.38f), At(o, s, 0.52f, 0.72f), kAccent, w);
        d->AddLine(At(o, s, 0.35f, 0.55f), At(o, s, 0.69f, 0.55f), kAccent, w);
        break;
    case 1: Arrow(d, At(o, s, 0.52f, 0.30f), At(o, s, 0.52f, 0.76f), kCool, w); break; // load: into the file
    case 2: // unload: a cross
        d->AddLine(At(o, s, 0.36f, 0.40f), At(o, s, 0.68f, 0.72f), kRed, w);
        d->AddLine(At(o, s, 0.68f, 0.40f), At(o, s, 0.36f, 0.72f), kRed, w);
        break;
    case 3: // reload: a circling arrow
        // The arc covers 4.8 of about 6.28 radians, leaving a gap on the right where the arrow
        // head goes.
        d->PathArcTo(At(o, s, 0.52f, 0.56f), s * 0.17f, 0.6f, 5.4f, 12);
        // Flags 0 keep the arc open. Stroking also empties the list's path, so the next shape
        // starts afresh.
        d->PathStroke(kCool, 0, w);
        Arrow(d, At(o, s, 0.62f, 0.42f), At(o, s, 0.66f, 0.47f), kCool, w);
        break;
    default: // reload material: a shaded ball
        d->AddCircleFilled(At(o, s, 0.52f, 0.56f), s * 0.18f, kAccent, 16);
        // Drawn after the ball so that the highlight lies on top, up and to the left of its
        // centre.
        d->AddCircleFilled(At(o, s, 0.47f, 0.51f), s * 0.06f, kInk, 8);
        break;
    }
}

void RecordKind(ImDrawList* d, int i, ImVec2 o, float s) {
    const float w = std::max(1.0f, s * 0.05f);
    if (i == 0) { // transforms: a box and its move
        d->AddRect(At(o, s, 0.2f, 0.45f), At(o, s, 0.45f, 0.7f), kInk, 0, 0, w);
        Arrow(d, At(o, s, 0.5f, 0.55f), At(o, s, 0.82f, 0.3f), kAccent, w);
    } else if (i == 1) { // deformation: a bent bar
        const ImVec2 pts[] = {At(o, s, 0.2f, 0.7f), At(o, s, 0.4f, 0.45f), At(o, s, 0.6f, 0.4f), At(o, s, 0.8f, 0.6f)};
        d->AddPolyline(pts, 4, kAccent, 0, w * 2.0f);
    } else { // topology: a triangle fan
        const ImVec2 c = At(o, s, 0.5f, 0.55f);
        for (int k = 0; k < 6; ++k) {
            // 1.047 radians is about a sixth of a turn, so the six spokes are evenly spread.
            const float a = float(k) * 1.047f;
            d->AddLine(c, ImVec2(c.x + std::cos(a) * s * 0.3f, c.y + std::sin(a) * s * 0.3f), kInk, w);
        }
        // Six segments make this a hexagon whose corners line up with the spokes, closing the
        // fan's triangles.
        d->AddCircle(c, s * 0.3f, kCool, 6, w);
    }
}

void NodeList(ImDrawList* d, int i, ImVec2 o, float s) {
    const float w = std::max(1.0f, s * 0.08f);
    // Three rows at heights 0.3, 0.5 and 0.7, ending at 0.55 across so that the marker has the
    // right side to itself.
    for (int r = 0; r < 3; ++r)
        d->AddLine(At(o, s, 0.2f, 0.3f + 0.2f * float(r)), At(o, s, 0.55f, 0.3f + 0.2f * float(r)), kInk, w);
    switch (i) {
    case 0: d->AddCircle(At(o, s, 0.72f, 0.5f), s * 0.14f, kAccent, 12, w); break; // pick: a target
    case 1: d->AddRectFilled(At(o, s, 0.62f, 0.25f), At(o, s, 0.85f, 0.75f), kCool); break; // all
    case 2: d->AddRect(At(o, s, 0.62f, 0.25f), At(o, s, 0.85f, 0.75f), kCool, 0, 0, w); break; // invert
    case 3: // add
        d->AddLine(At(o, s, 0.73f, 0.35f), At(o, s, 0.73f, 0.65f), kAccent, w);
        d->AddLine(At(o, s, 0.58f, 0.5f), At(o, s, 0.88f, 0.5f), kAccent, w);
        break;
    default: d->AddLine(At(o, s, 0.6f, 0.5f), At(o, s, 0.88f, 0.5f), kRed, w); break; // remove
    }
}

} // namespace

bool DrawIcon(ImDrawList* list, const std::wstring& strip, int index, ImVec2 pos, float size) {
    // Refused here because a negative index would pass the upper limits below and draw a drawer's
    // last image.
    if (index < 0) return false;
    if (strip == L"cache_file" && index < 5) return CacheFile(list, index, pos, size), true;
    if (strip == L"record_kind" && index < 3) return RecordKind(list, index, pos, size), true;
    if (strip == L"node_list" && index < 5) return NodeList(list, index, pos, size), true;
    return false;
}

} // namespace studio
