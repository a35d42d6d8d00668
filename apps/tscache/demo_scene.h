#pragma once
// The built-in example scene of tscache demo: a brick wall blown apart and a waving cloth,
// made procedurally so the demo needs no file. Z is up; the ground is z = 0.
//
// Every brick is a box of 8 vertices whose transform follows a closed-form throw: position
// p0 + v t + g t^2 / 2 and a steady tumble about its own axis, both frozen at the moment
// the brick comes down to the ground. The cloth is one grid whose vertices wave with time,
// so it is the scene's deforming object. Random choices come from a fixed integer hash, so
// the scene is the same on every machine.

#include "host/scene/scene.h"

#include <vector>

namespace tscache {

struct DemoSceneOptions {
    int columns = 40; // bricks per row
    int rows = 50;
    int frames = 48; // the animation runs from frame 0 to this frame
    int fps = 24;
    int clothSegments = 24; // cells along each side of the cloth
};

struct DemoScene {
    std::vector<INode*> bricks;
    INode* cloth = nullptr;
    int startFrame = 0, endFrame = 0, fps = 0;
};

// Adds the scene's nodes and materials to scene.
DemoScene BuildDemoScene(Scene& scene, const DemoSceneOptions& options = {});

// A brick's motion, exposed so tests and the demo agree on it. Times are in seconds.
class BrickController : public Matrix3Controller {
public:
    BrickController(const Point3& start, const Point3& velocity, const Point3& axis, float spin, float restHeight);

    Matrix3 GetValue(TimeValue t, Interval* valid = nullptr) const override;
    // Pins the brick to value from then on; the throw is over.
    void SetValue(TimeValue t, const Matrix3& value) override;
    bool IsAnimated() const override { return !pinned_; }

    // When the brick's centre comes down to its rest height.
    float LandingTime() const { return landing_; }

private:
    Point3 start_, velocity_, axis_;
    float spin_ = 0.0f, rest_ = 0.0f, landing_ = 0.0f;
    bool pinned_ = false;
    Matrix3 pinnedValue_;
};

// The cloth: a square grid hanging from its top edge whose free part waves along x.
class ClothObject : public SimpleObject {
public:
    ClothObject(int segments, float size);
    Class_ID ClassID() const override { return Class_ID(0x54534443, 0x4c4f5448); }
    void BuildMesh(TimeValue t) override;

private:
    int segments_;
    float size_;
};

} // namespace tscache
