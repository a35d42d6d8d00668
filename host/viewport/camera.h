#pragma once
// The viewport's camera: where it looks from, how it projects, and the mapping of world
// points to screen pixels that drawing and picking share.
//
// View space looks down its -z axis with +y up. Screen pixel (0, 0) is the top-left corner,
// x grows to the right and y downwards; a screen point carries its view depth (the distance
// in front of the camera along the view direction) as z.

#include "host/math/box3.h"
#include "host/math/matrix3.h"

struct ViewCamera {
    // World to view space (row vectors, like every Matrix3).
    Matrix3 worldToView;
    bool perspective = true;
    // Vertical field of view in radians (perspective).
    float fovY = 0.7854f;
    // World units across the full height of the screen (orthographic).
    float orthoHeight = 100.0f;
    // Points nearer than this, or behind the camera, are not shown (and cannot be hit).
    float nearClip = 0.1f;
    float farClip = 1.0e6f;
};

// The standard views a command line asks for. Top looks down the world's -z, front along
// +y, side along -x, and persp from the front-right above.
enum class ViewKind { Persp, Front, Top, Side };

// A camera of the given kind that shows all of box in a screen of the given aspect
// (width / height), with a little margin. An empty box frames the unit cube at the origin.
ViewCamera FrameBox(const Box3& box, ViewKind kind, float aspect);

// Screen size and the camera together: the whole of what turns a world point into a pixel.
class ScreenMapping {
public:
    ScreenMapping() = default;
    ScreenMapping(const ViewCamera& camera, int width, int height);

    const ViewCamera& Camera() const { return camera_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The view-space point to its screen point (pixels, depth as z). Only meaningful for a
    // point with depth of at least the near clip; see Visible.
    Point3 ViewToScreen(const Point3& view) const;
    bool Visible(const Point3& view) const { return -view.z >= camera_.nearClip; }
    // World space to screen; false (and out unspecified) when the point lies before the near clip.
    bool WorldToScreen(const Point3& world, Point3& out) const;
    // The 4x4 column-major projection matrix of the camera (for OpenGL), view depth mapped
    // between the near and far clips.
    void ProjectionMatrix(float out[16]) const;

private:
    ViewCamera camera_;
    int width_ = 1, height_ = 1;
    float sx_ = 1.0f, sy_ = 1.0f; // pixels per unit of x / depth (or of x for orthographic)
};
