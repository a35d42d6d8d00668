/*
 * Turns each drawing hook of the window into one DrawRecord appended to records_, so the vector's
 * order is the drawing order. The hooks start from Current, which copies the window's state at
 * that moment, then add what belongs to their kind. Because everything is copied, later changes to
 * the window or mesh leave earlier records as they were.
 */
#include "host/recording_window.h"

Point3 DrawRecord::shownColour() const {
    // An empty list means the window's current material was used, so its copy supplies the colour.
    if (kind == DrawKind::Mesh && !wire()) return materials.empty() ? material.Kd : materials.front().Kd;
    return lineColour;
}

std::vector<Point3> DrawRecord::worldPoints() const {
    std::vector<Point3> out;
    out.reserve(points.size());
    for (const Point3& p : points) out.push_back(p * transform);
    return out;
}

// The pointers aim into records_, so use them before the next drawing or clearRecords, either of
// which can invalidate them.
std::vector<const DrawRecord*> RecordingGraphicsWindow::recordsOf(DrawKind kind) const {
    std::vector<const DrawRecord*> out;
    for (const DrawRecord& r : records_)
        if (r.kind == kind) out.push_back(&r);
    return out;
}

DrawRecord RecordingGraphicsWindow::Current(DrawKind kind) const {
    DrawRecord r;
    r.kind = kind;
    r.transform = getTransform();
    r.limits = getRndLimits();
    r.lineColour = getColor(LINE_COLOR);
    r.fillColour = getColor(FILL_COLOR);
    r.material = getMaterial();
    return r;
}

void RecordingGraphicsWindow::DoClear(const Point3& background) {
    DrawRecord r = Current(DrawKind::Clear);
    r.background = background;
    records_.push_back(std::move(r));
}

void RecordingGraphicsWindow::DoRenderMesh(const Mesh& mesh, const Material* mtls, int numMtls, const IRect* damage) {
    DrawRecord r = Current(DrawKind::Mesh);
    // The window passes the current material when the caller gave none; record only what was given.
    if (!(numMtls == 1 && mtls == &getMaterial())) r.materials.assign(mtls, mtls + numMtls);
    r.numFaces = mesh.getNumFaces();
    r.points = mesh.verts;
    // Without a rectangle the optional stays empty, which tells a full draw from a partial one.
    if (damage) r.damage = *damage;
    records_.push_back(std::move(r));
}

void RecordingGraphicsWindow::DoPolyline(const Point3* points, int count, bool closed) {
    DrawRecord r = Current(DrawKind::Polyline);
    r.points.assign(points, points + count);
    r.closed = closed;
    records_.push_back(std::move(r));
}

void RecordingGraphicsWindow::DoMarker(const Point3& point, MarkerType type) {
    DrawRecord r = Current(DrawKind::Marker);
    r.points = {point};
    r.marker = type;
    records_.push_back(std::move(r));
}

void RecordingGraphicsWindow::DoEndFrame() { records_.push_back(Current(DrawKind::EndFrame)); }
