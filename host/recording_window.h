#pragma once
// A graphics window that keeps what is drawn, for tests to read back: every drawing with the
// transform, render limits, colours and materials it was made with, in order. Picking works
// as in every window (exactly, on the CPU); pick-mode tests are not recorded as drawings.

#include "host/graphics_window.h"

#include <optional>
#include <vector>

enum class DrawKind { Clear, Mesh, Polyline, Marker, EndFrame };

struct DrawRecord {
    DrawKind kind = DrawKind::Mesh;
    Matrix3 transform;
    DWORD limits = 0;
    Point3 lineColour, fillColour;
    Material material; // the window's current material
    // Mesh: the materials passed (none when the current material was used), the vertices and
    // face count as they were when drawn, and the damage rectangle if one was given.
    std::vector<Material> materials;
    int numFaces = 0;
    std::optional<IRect> damage;
    // Mesh vertices, polyline points or the one marker point, in object space.
    std::vector<Point3> points;
    bool closed = false;
    MarkerType marker = POINT_MRKR;
    Point3 background; // Clear

    bool wire() const { return (limits & GW_WIREFRAME) != 0; }
    // The colour the drawing shows in: the line colour for wire meshes, polylines and
    // markers; the first material's diffuse for shaded meshes.
    Point3 shownColour() const;
    // The points in world space (under the transform).
    std::vector<Point3> worldPoints() const;
};

class RecordingGraphicsWindow : public GraphicsWindow {
public:
    explicit RecordingGraphicsWindow(int width = 640, int height = 480) : GraphicsWindow(width, height) {}

    const std::vector<DrawRecord>& records() const { return records_; }
    void clearRecords() { records_.clear(); }
    // The records of one kind, in order.
    std::vector<const DrawRecord*> recordsOf(DrawKind kind) const;
    void setSize(int width, int height) { resize(width, height); }

protected:
    void DoClear(const Point3& background) override;
    void DoRenderMesh(const Mesh& mesh, const Material* mtls, int numMtls, const IRect* damage) override;
    void DoPolyline(const Point3* points, int count, bool closed) override;
    void DoMarker(const Point3& point, MarkerType type) override;
    void DoEndFrame() override;

private:
    DrawRecord Current(DrawKind kind) const;
    std::vector<DrawRecord> records_;
};
