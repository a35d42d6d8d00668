#pragma once
// The graphics window: what an object draws itself through in a viewport, and how it
// answers the viewport's hit tests.
//
// An object sets the transform (object to world), the render limits, the colours and the
// materials, then draws meshes, polylines and markers. The window either draws them (the
// recording window keeps a list a test reads back; the OpenGL window renders them) or, in
// pick mode (GW_PICK in the limits), draws nothing and tests them against the hit region
// instead. Picking is computed exactly on the CPU in screen space for every kind of window,
// so a hit never depends on a driver: a pick answers the same in a test as on screen.
//
// Render limits: wireframe draws a mesh's visible edges in the line colour; otherwise its
// faces are shaded in their materials, flat or smooth by their smoothing groups. The z-buffer
// and back-face culling bits apply to drawing and picking alike (a culled face cannot be hit).
// Objects save the limits, change them for a drawing, and restore them (RenderLimitsScope).

#include "host/math/box3.h"
#include "host/math/matrix3.h"
#include "host/mesh/mesh.h"
#include "host/viewport/camera.h"
#include "host/viewport/hit_log.h"
#include "host/viewport/viewport.h"

#include <cstdint>
#include <vector>

class INode;
class Mtl;

// Render limits -------------------------------------------------------------------------------
inline constexpr DWORD GW_WIREFRAME = 0x1;
inline constexpr DWORD GW_ILLUM = 0x2; // shaded with lighting (ignored in wireframe)
inline constexpr DWORD GW_Z_BUFFER = 0x4;
inline constexpr DWORD GW_BACKCULL = 0x8;
inline constexpr DWORD GW_PICK = 0x10; // test against the hit region instead of drawing

// Marker types. Markers have a fixed size on screen, whatever the camera.
enum MarkerType {
    POINT_MRKR = 0,
    HOLLOW_BOX_MRKR = 1,
    PLUS_SIGN_MRKR = 2,
    ASTERISK_MRKR = 3,
    X_MRKR = 4, // the cross
    CIRCLE_MRKR = 5,
};
// Half the width of a marker in pixels.
inline constexpr int kMarkerHalfSize = 4;

// Colours an object sets (components 0..1).
enum ColorType { LINE_COLOR = 0, FILL_COLOR = 1 };

// The host's user-interface colours an object draws with.
inline constexpr int COLOR_SELECTION = 0; // selected objects and sub-objects
inline constexpr int COLOR_FREEZE = 2;    // frozen objects, and objects edited at a sub-object level
Point3 GetUIColor(int which);

// A display material: what a shaded face is drawn in.
struct Material {
    Point3 Ka{0.1f, 0.1f, 0.1f}; // ambient
    Point3 Kd{0.7f, 0.7f, 0.7f}; // diffuse
    Point3 Ks{0.0f, 0.0f, 0.0f}; // specular
    float shininess = 0.0f;
    float opacity = 1.0f;
    bool operator==(const Material&) const = default;
};
// A material of one colour (diffuse, with a dimmed ambient).
Material SolidMaterial(const Point3& colour);
// The display materials of a scene material: one per sub-material of a multi-material,
// else its own diffuse; none (the default colour alone) for null.
std::vector<Material> DisplayMaterials(const Mtl* mtl, const Point3& defaultColour);

// Hit regions ---------------------------------------------------------------------------------
inline constexpr int HITTYPE_POINT = 1;
inline constexpr int HITTYPE_BOX = 2;
// Hit-test flags the host passes objects.
inline constexpr int HIT_SELONLY = 1 << 0;   // selected sub-objects only
inline constexpr int HIT_UNSELONLY = 1 << 2; // unselected sub-objects only
inline constexpr int HIT_ABORTONHIT = 1 << 3;
// Pixels around a point that still hit.
inline constexpr int kHitTolerance = 4;

// A point (with its tolerance) or a box. A crossing box hits whatever it touches; a
// window box (crossing off) only what lies wholly inside it.
struct HitRegion {
    int type = HITTYPE_POINT;
    bool crossing = true;
    int epsilon = kHitTolerance;
    IRect rect; // for a point: the point itself, left = right, top = bottom
};
// The region for a host hit test: p[0] for a point, p[0] and p[1] (any two opposite
// corners) for a box.
HitRegion MakeHitRegion(int type, bool crossing, int epsilon, const IPoint2* p);

// The window ------------------------------------------------------------------------------------
class GraphicsWindow {
public:
    GraphicsWindow(int width, int height);
    virtual ~GraphicsWindow() = default;
    GraphicsWindow(const GraphicsWindow&) = delete;
    GraphicsWindow& operator=(const GraphicsWindow&) = delete;

    // Object to world for what is drawn next.
    void setTransform(const Matrix3& tm) { transform_ = tm; }
    const Matrix3& getTransform() const { return transform_; }

    DWORD getRndLimits() const { return limits_; }
    void setRndLimits(DWORD limits) { limits_ = limits; }

    void setColor(ColorType which, const Point3& colour);
    Point3 getColor(ColorType which) const { return which == LINE_COLOR ? lineColour_ : fillColour_; }
    // The material of meshes drawn without their own (and of the wireframe: its diffuse is
    // not used, the line colour is).
    void setMaterial(const Material& m) { material_ = m; }
    const Material& getMaterial() const { return material_; }

    // The camera and the screen --------------------------------------------------------------
    void setCamera(const ViewCamera& camera);
    const ViewCamera& getCamera() const { return mapping_.Camera(); }
    int getWinSizeX() const { return mapping_.Width(); }
    int getWinSizeY() const { return mapping_.Height(); }
    const ScreenMapping& getScreenMapping() const { return mapping_; }
    // An object-space point under the current transform to its screen point (pixels, view
    // depth as z); false when it lies before the near clip.
    bool transPoint(const Point3& objectPoint, Point3& screen) const;

    // Drawing ----------------------------------------------------------------------------------
    // Starts a frame: clears colour and depth to the background.
    void clearScreen(const Point3& background);
    // Draws mesh under the current transform, limits and colours: wire (its visible edges in
    // the line colour) or shaded, face f in mtls[matID % numMtls] (the current material when
    // numMtls is 0). With a damage rectangle only the pixels inside it change. In pick mode
    // it is tested instead; a hit sets the hit code.
    void renderMesh(const Mesh& mesh, const Material* mtls, int numMtls, const IRect* damage = nullptr);
    // A line strip through count object-space points in the line colour, closed back to the
    // first point when closed is set.
    void polyline(const Point3* points, int count, bool closed);
    // A marker of the given type at an object-space point, in the line colour.
    void marker(const Point3& point, MarkerType type);
    // Finishes the drawing of a frame (an OpenGL window flushes; a recording one notes it).
    void endFrame();

    // Picking ------------------------------------------------------------------------------------
    void setHitRegion(const HitRegion& region) { region_ = region; }
    const HitRegion& getHitRegion() const { return region_; }
    void clearHitCode() { hit_ = false, hitDistance_ = 0.0f; }
    // Whether anything tested since the last clear was hit, and the nearest depth of those hits.
    bool checkHitCode() const { return hit_; }
    float getHitDistance() const { return hitDistance_; }

protected:
    // What a window does with a drawing outside pick mode; the state above is current.
    virtual void DoClear(const Point3& background) = 0;
    virtual void DoRenderMesh(const Mesh& mesh, const Material* mtls, int numMtls, const IRect* damage) = 0;
    virtual void DoPolyline(const Point3* points, int count, bool closed) = 0;
    virtual void DoMarker(const Point3& point, MarkerType type) = 0;
    virtual void DoEndFrame() {}
    // Called when the camera or the window size changes.
    virtual void CameraChanged() {}

    void resize(int width, int height);

private:
    void Hit(float depth);

    Matrix3 transform_;
    DWORD limits_ = GW_Z_BUFFER | GW_ILLUM;
    Point3 lineColour_{1.0f, 1.0f, 1.0f}, fillColour_{0.7f, 0.7f, 0.7f};
    Material material_;
    ScreenMapping mapping_;
    HitRegion region_;
    bool hit_ = false;
    float hitDistance_ = 0.0f;
    std::vector<Point3> pickView_; // a picked mesh's vertices in view space
};

// Saves the window's render limits and restores them when it goes out of scope.
class RenderLimitsScope {
public:
    explicit RenderLimitsScope(GraphicsWindow& gw) : gw_(gw), saved_(gw.getRndLimits()) {}
    ~RenderLimitsScope() { gw_.setRndLimits(saved_); }
    RenderLimitsScope(const RenderLimitsScope&) = delete;
    RenderLimitsScope& operator=(const RenderLimitsScope&) = delete;
    DWORD saved() const { return saved_; }

private:
    GraphicsWindow& gw_;
    DWORD saved_;
};
