#pragma once
// Exact hit tests in screen space: triangles, segments and points against a rectangle.
//
// Points carry q, the attribute that interpolates linearly across the screen: the
// reciprocal of the view depth under perspective, the depth itself under orthographic
// projection. So the depth of any point inside a clipped shape is exact, and a hit reports
// the depth of the nearest point of the shape that lies in the region.

#include "host/viewport/camera.h"

#include <optional>

struct ScreenPoint {
    float x = 0.0f, y = 0.0f, q = 0.0f;
};

// A closed rectangle in continuous screen coordinates (pixel i spans [i, i + 1]).
struct ScreenRect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The view-space point on screen with its q.
ScreenPoint ToScreenPoint(const ScreenMapping& map, const Point3& view);
// The depth a q stands for.
float DepthOf(const ScreenMapping& map, float q);

// The nearest depth of the part of a shape inside the rectangle, or none when it misses.
// Shapes are given in view space and clipped at the camera's near plane first, so what lies
// behind the camera never hits.
std::optional<float> TriangleHit(const ScreenMapping& map, const Point3& a, const Point3& b, const Point3& c,
                                 const ScreenRect& r);
std::optional<float> SegmentHit(const ScreenMapping& map, const Point3& a, const Point3& b, const ScreenRect& r);
// The same for a triangle or segment already on screen (x, y, q).
std::optional<float> ScreenPolygonHit(const ScreenMapping& map, const ScreenPoint* pts, int n, const ScreenRect& r);

// Whether a view-space triangle faces away from the camera (counter-clockwise is front).
bool FacesAway(const ScreenMapping& map, const Point3& a, const Point3& b, const Point3& c);

// The screen-space segments (x0, y0, x1, y1 offsets from the marker's point) a marker is
// drawn with; answers how many (at most kMaxMarkerSegments). A point marker is one
// zero-length segment.
inline constexpr int kMaxMarkerSegments = 8;
int MarkerSegments(int markerType, int halfSize, float out[][4]);
