/*
 * Turns glTF keyframes into values and node matrices at a tick. A track converts the tick to float
 * seconds, finds the keys around it and writes out a held or blended value. The controller copies
 * its static parts, overwrites those that have a track and multiplies them together; with no
 * tracks it returns its stored matrix. The rig chains these local matrices from a node up to its
 * root. Setting a value or new tracks also notifies dependents.
 */
#include "apps/gltf/gltf_animation.h"

#include "host/math/decomp.h"

#include <algorithm>
#include <cmath>

namespace tsgltf {

namespace {

void Normalise4(double* q) {
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0.0) {
        for (int i = 0; i < 4; ++i) q[i] /= len;
    } else {
        // A zero quaternion has no direction to scale, so it becomes the identity instead of
        // dividing by zero.
        q[0] = q[1] = q[2] = 0.0, q[3] = 1.0;
    }
}

// Spherical blend of unit quaternions along the shorter arc, in double precision.
void Slerp4(const float* a, const float* b, double s, double* out) {
    double qa[4] = {a[0], a[1], a[2], a[3]}, qb[4] = {b[0], b[1], b[2], b[3]};
    Normalise4(qa), Normalise4(qb);
    double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // q and -q are the same rotation, so flipping one end when the dot product is negative selects
    // the shorter arc.
    if (dot < 0.0) {
        for (double& c : qb) c = -c;
        dot = -dot;
    }
    double wa = 1.0 - s, wb = s;
    // Nearly equal ends keep the linear weights, because sin(angle) would be close to zero as a
    // divisor. Otherwise, a dot of 0.5 gives 60 degrees, and s = 0.5 makes both weights 0.5 /
    // 0.866 = 0.577.
    if (dot < 0.9999999) {
        const double angle = std::acos(std::min(dot, 1.0));
        const double sinAngle = std::sin(angle);
        wa = std::sin((1.0 - s) * angle) / sinAngle;
        wb = std::sin(s * angle) / sinAngle;
    }
    for (int i = 0; i < 4; ++i) out[i] = wa * qa[i] + wb * qb[i];
    Normalise4(out);
}

} // namespace

float TickToSeconds(TimeValue t) { return float(double(t) / double(TIME_TICKSPERSEC)); }

void Track::Evaluate(TimeValue tick, float* out) const {
    const size_t w = size_t(width);
    const size_t n = times.size();
    if (n == 0 || w == 0) return;
    const bool cubic = interpolation == Interpolation::CubicSpline;
    // The value of key k: the middle of its three entries for a cubic track.
    auto value = [&](size_t k) { return values.data() + (cubic ? (3 * k + 1) * w : k * w); };
    auto copyOut = [&](const float* v) { std::copy(v, v + w, out); };

    const float t = TickToSeconds(tick);
    if (t <= times.front()) return copyOut(value(0));
    // Together with the test above, this leaves only times strictly inside the key range, so key k
    // + 1 exists below. A single key always returns through one of the two.
    if (t >= times.back()) return copyOut(value(n - 1));
    // Key k with times[k] <= t < times[k + 1].
    const size_t k = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    if (interpolation == Interpolation::Step) return copyOut(value(k));

    const double t0 = times[k], t1 = times[k + 1];
    const double dt = t1 - t0;
    const double s = dt > 0.0 ? (double(t) - t0) / dt : 0.0;
    const float* v0 = value(k);
    const float* v1 = value(k + 1);
    // Blending stays in double until the final copy; widths up to 64 use this stack array and
    // avoid an allocation.
    double blended[64];
    std::vector<double> wide;
    double* r = blended;
    if (w > 64) {
        wide.resize(w);
        r = wide.data();
    }
    if (!cubic) {
        if (rotation && w == 4) {
            Slerp4(v0, v1, s, r);
        } else {
            for (size_t i = 0; i < w; ++i) r[i] = double(v0[i]) + (double(v1[i]) - double(v0[i])) * s;
        }
    } else {
        // Hermite segment; the file's tangents are per second, so they scale by the interval.
        const float* outTangent = values.data() + (3 * k + 2) * w;
        // With w = 3 and k = 0, key 0 has its out-tangent at index 6, and key 1 has its in-tangent
        // at 9 and its value at 12.
        const float* inTangent = values.data() + (3 * (k + 1)) * w;
        const double s2 = s * s, s3 = s2 * s;
        const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        for (size_t i = 0; i < w; ++i)
            r[i] = h00 * v0[i] + h10 * dt * outTangent[i] + h01 * v1[i] + h11 * dt * inTangent[i];
        if (rotation && w == 4) Normalise4(r);
    }
    for (size_t i = 0; i < w; ++i) out[i] = float(r[i]);
}

TransformController::TransformController(const Matrix3& m) { SetStatic(m); }

void TransformController::SetStatic(const Matrix3& m) {
    matrix_ = m;
    // The parts stand in for the matrix only once a track animates one of them.
    AffineParts parts;
    decomp_affine(m, &parts);
    t_ = parts.t;
    r_ = parts.q;
    // The factor f is the determinant's sign, so a mirrored matrix gets a negative scale on all
    // three axes and the quaternion stays a pure rotation.
    s_ = parts.k * parts.f;
}

TransformController::TransformController(const Point3& translation, const Quat& rotation, const Point3& scale)
    : t_(translation), r_(Normalize(rotation)), s_(scale) {
    matrix_ = ScaleMatrix(s_) * r_.ToMatrix() * TransMatrix(t_);
}

Matrix3 TransformController::GetValue(TimeValue t, Interval* valid) const {
    // Leaves valid untouched, since the static matrix holds at every time.
    if (!IsAnimated()) return matrix_;
    if (valid) *valid &= Interval(t, t);
    Point3 pos = t_, scl = s_;
    Quat rot = r_;
    // Evaluate writes three consecutive floats starting at x, which relies on the track being
    // exactly 3 wide.
    if (!translation_.empty()) translation_.Evaluate(t, &pos.x);
    if (!scale_.empty()) scale_.Evaluate(t, &scl.x);
    if (!rotation_.empty()) {
        float q[4];
        rotation_.Evaluate(t, q);
        rot = Normalize(Quat(q[0], q[1], q[2], q[3]));
    }
    return ScaleMatrix(scl) * rot.ToMatrix() * TransMatrix(pos);
}

void TransformController::SetValue(TimeValue, const Matrix3& value) {
    SetStatic(value);
    translation_ = rotation_ = scale_ = Track{};
    NotifyDependents(REFMSG_CHANGE, PART_TM);
}

void TransformController::SetTracks(Track translation, Track rotation, Track scale) {
    // A track of the wrong width is replaced by an empty one, because GetValue evaluates into
    // fixed storage of 3 or 4 floats.
    translation_ = translation.width == 3 ? std::move(translation) : Track{};
    rotation_ = rotation.width == 4 ? std::move(rotation) : Track{};
    scale_ = scale.width == 3 ? std::move(scale) : Track{};
    NotifyDependents(REFMSG_CHANGE, PART_TM);
}

Matrix3 Rig::World(int node, TimeValue t) const {
    Matrix3 m;
    for (int n = node; n >= 0 && size_t(n) < controllers.size(); n = parent[size_t(n)])
        m = m * controllers[size_t(n)]->GetValue(t);
    return m;
}

} // namespace tsgltf
