#pragma once
// glTF animation as the host sees it: sampler tracks evaluated at a tick, the transform
// controller they drive, and the rig that gives any imported node's world transform.
//
// Time: a tick is converted to seconds (tick / 4800) and rounded to single precision
// before the keys are searched, so a tick that lands on a key time written as a float
// (1/30 s, say) finds that key exactly; STEP tracks switch at the key, not one tick later.

#include "host/anim/controller.h"

#include <memory>
#include <vector>

namespace tsgltf {

enum class Interpolation { Linear, Step, CubicSpline };

// One animation sampler with its values.
struct Track {
    Interpolation interpolation = Interpolation::Linear;
    // Values per key: 3 for translation and scale, 4 for rotation, the target count for
    // morph weights.
    int width = 0;
    // Rotations blend along the shorter arc (LINEAR) and are normalised (CUBICSPLINE).
    bool rotation = false;
    std::vector<float> times; // seconds, non-decreasing
    // width values per key; CUBICSPLINE keeps in-tangent, value, out-tangent per key.
    std::vector<float> values;

    bool empty() const { return times.empty(); }
    // The value at a tick into out (width floats). Before the first key the first value
    // holds, after the last key the last.
    void Evaluate(TimeValue t, float* out) const;
    double FirstTime() const { return times.empty() ? 0.0 : double(times.front()); }
    double LastTime() const { return times.empty() ? 0.0 : double(times.back()); }
};

// Seconds of a tick, rounded to float as the key times are.
float TickToSeconds(TimeValue t);

// Our own identity for the imported transform controller (superclass CTRL_MATRIX3_CLASS_ID).
inline constexpr Class_ID kGltfTransformClassID{0x54534754, 0x58464d31};

// A node's local transform: the static parts from the file, animated by up to three tracks.
// The value is Scale * Rotation * Translation (row vectors, scale first), the row-vector
// form of glTF's T * R * S. A node given by a matrix and driven by no track gives that
// matrix exactly.
class TransformController : public Matrix3Controller {
public:
    TransformController() = default;
    explicit TransformController(const Matrix3& m);
    TransformController(const Point3& translation, const Quat& rotation, const Point3& scale);

    Class_ID ClassID() const override { return kGltfTransformClassID; }
    // The static matrix and parts, then each non-empty track. Loading refuses a track whose
    // values do not match its key count, times out of order, and numbers that are not finite.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    Matrix3 GetValue(TimeValue t, Interval* valid = nullptr) const override;
    // Makes value the static transform at every time; the tracks are dropped, because a
    // sampled glTF curve has no key to move.
    void SetValue(TimeValue t, const Matrix3& value) override;
    bool IsAnimated() const override { return !translation_.empty() || !rotation_.empty() || !scale_.empty(); }

    // Tracks of the matching width (3, 4, 3); an empty track leaves that part static.
    void SetTracks(Track translation, Track rotation, Track scale);
    const Track& TranslationTrack() const { return translation_; }
    const Track& RotationTrack() const { return rotation_; }
    const Track& ScaleTrack() const { return scale_; }

private:
    void SetStatic(const Matrix3& m);

    Matrix3 matrix_;
    Point3 t_;
    Quat r_;
    Point3 s_{1.0f, 1.0f, 1.0f};
    Track translation_, rotation_, scale_;
};

// Every node of a glTF file with its transform controller and its parent, whether or not
// it became a scene node: skins need the world transforms of joints, which may lie outside
// the scene that was imported. The scene nodes share these controllers, so both agree.
struct Rig {
    std::vector<std::shared_ptr<TransformController>> controllers;
    std::vector<int> parent; // -1 for a root; the chain is loop-free and bounded in depth

    // The node's world transform (its local value times its parent's world transform).
    Matrix3 World(int node, TimeValue t) const;
};

} // namespace tsgltf
