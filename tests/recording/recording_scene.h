#pragma once
// Small scene pieces the recording tests build on: meshes made from a few numbers, and
// procedural objects whose mesh is whatever a function of time says.

#include "host/interface.h"
#include "host/mesh/mesh.h"
#include "host/scene/object.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rectest {

// Vertices at the given points and faces (0, i, i + 1) fanning over them.
inline Mesh FanMesh(const std::vector<Point3>& points) {
    Mesh m;
    m.setNumVerts(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        m.verts[i] = points[i];
    m.setNumFaces(points.size() > 2 ? int(points.size()) - 2 : 0);
    for (size_t f = 0; f < m.faces.size(); ++f) {
        m.faces[f].setVerts(0, DWORD(f + 1), DWORD(f + 2));
        m.faces[f].setEdgeVisFlags(EDGE_ALL);
    }
    return m;
}

// A quad of two triangles, moved by offset.
inline Mesh QuadMesh(Point3 offset = {}) {
    return FanMesh({offset, offset + Point3(1, 0, 0), offset + Point3(1, 1, 0), offset + Point3(0, 1, 0)});
}

// A procedural object built by a function of time; the mesh is valid only at that time.
class FunctionObject : public SimpleObject {
public:
    explicit FunctionObject(std::function<Mesh(TimeValue)> build) : build_(std::move(build)) {}
    Class_ID ClassID() const override { return {0x52454331, 1}; }
    void BuildMesh(TimeValue t) override {
        mesh = build_(t);
        ivalid = Interval(t, t);
    }

private:
    std::function<Mesh(TimeValue)> build_;
};

// A geometric object that converts to a mesh but renders nothing.
class NoRenderObject : public FunctionObject {
public:
    using FunctionObject::FunctionObject;
    std::unique_ptr<Mesh> GetRenderMesh(TimeValue, INode*, const NullView&) override {
        return std::make_unique<Mesh>();
    }
};

// A shape whose render mesh tells how it was taken: four vertices when asked for a node
// (the render-mesh route), three without one (the conversion route).
class MarkedShape : public ShapeObject {
public:
    Class_ID ClassID() const override { return {0x52454332, 1}; }
    std::unique_ptr<Mesh> GetRenderMesh(TimeValue, INode* node, const NullView&) override {
        return std::make_unique<Mesh>(node ? QuadMesh() : FanMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    }
};

inline std::shared_ptr<FunctionObject> Procedural(std::function<Mesh(TimeValue)> build) {
    return std::make_shared<FunctionObject>(std::move(build));
}
inline std::shared_ptr<TriObject> Static(Mesh m) {
    return std::make_shared<TriObject>(std::move(m));
}

// A fresh core interface installed for one test.
class ScopedInterface {
public:
    explicit ScopedInterface(int fps = 30) {
        ip.SetFrameRate(fps);
        SetCOREInterface(&ip);
    }
    ~ScopedInterface() { SetCOREInterface(nullptr); }
    ScopedInterface(const ScopedInterface&) = delete;
    ScopedInterface& operator=(const ScopedInterface&) = delete;
    Interface ip;
};

} // namespace rectest
