#pragma once
// The studio viewport's camera: it orbits a target point (yaw about the world's z axis,
// pitch above the ground plane), pans the target across the screen and zooms by distance.
// Every mouse gesture maps to one of these, so a scripted drag moves it exactly as a hand does.

#include "host/math/box3.h"
#include "host/viewport/camera.h"

namespace studio {

class OrbitCamera {
public:
    // Looks at the whole box from the front-right above, for a screen of aspect width / height.
    void frame(const Box3& box, float aspect);
    // Pixels the mouse moved: a full screen width turns about half a turn.
    void orbit(float dxPixels, float dyPixels);
    // The target follows the mouse at its own depth (screen height in pixels).
    void pan(float dxPixels, float dyPixels, int screenHeight);
    // Positive steps come closer, each by a tenth.
    void zoom(float steps);

    ViewCamera view() const;
    // World units per pixel at the target's depth.
    float unitsPerPixel(int screenHeight) const;
    // The world vector a screen drag of (dx, dy) pixels stands for at the target's depth.
    Point3 screenDelta(float dxPixels, float dyPixels, int screenHeight) const;

    Point3 target{0.0f, 0.0f, 0.0f};
    float distance = 10.0f;
    float yaw = 0.785f;   // radians about +z, from +x
    float pitch = 0.55f;  // radians above the ground plane, within +-1.55
    float radius = 1.0f;  // of what was framed, for the clip planes

private:
    void axes(Point3& right, Point3& up, Point3& back) const;
};

} // namespace studio
