#pragma once
// The studio's viewport: draws the scene through the OpenGL graphics window of the current
// context, each cache object through its own Display, and turns mouse gestures into what
// the host's viewport does with them: camera moves, element picks and region selections
// at the Elements level, and gizmo move, rotate and scale at the Gizmo level.

#include "apps/studio/orbit_camera.h"
#include "host/graphics_window.h"
#include "host/viewport/viewport.h"

namespace studio {

class Document;

enum class DragKind { Orbit, Pan, Zoom, Select, Move, Rotate, Scale };

class Viewport {
public:
    // gw draws into the window's lower-left corner, width x height pixels.
    explicit Viewport(GraphicsWindow& gw) : gw_(gw) {}

    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    OrbitCamera& camera() { return camera_; }
    // Frames everything the scene shows at the current time.
    void frameScene(Document& doc);

    void draw(Document& doc);

    // A click at m: at the Elements level selects the element under it (the first hit;
    // with add the others stay), elsewhere nothing.
    void click(Document& doc, IPoint2 m, bool add);
    // A right click: a pick mode ends (when it agrees); elsewhere nothing.
    void rightClick(Document& doc);
    // A gesture from a to b. Select is a region (crossing) at the Elements level; the
    // transforms act on the gizmo at the Gizmo level; the camera kinds at any level.
    void drag(Document& doc, DragKind kind, IPoint2 a, IPoint2 b, bool add);
    // A region rectangle in progress, drawn over the scene; empty for none.
    void setRubberBand(IRect r) { band_ = r; }

private:
    void drawNode(Document& doc, INode& node, TimeValue t);
    void selectRegion(Document& doc, IPoint2 a, IPoint2 b, bool add, int type);
    void transformGizmo(Document& doc, DragKind kind, IPoint2 a, IPoint2 b);

    GraphicsWindow& gw_;
    ViewExp vpt_{1, 1};
    OrbitCamera camera_;
    int width_ = 1, height_ = 1;
    IRect band_;
};

} // namespace studio
