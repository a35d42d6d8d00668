// Node.animation_keys(): the keys explode gives a node, so that another program can rebuild
// the same curves in its own terms: position and scale keys with the Hermite tangents of
// every segment, rotation keys as absolute rotation matrices, and the visibility steps.
#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "python/py_common.h"

#include <pybind11/numpy.h>

namespace tspy {

namespace {

void PutPoint(float* out, const Point3& p) { out[0] = p.x, out[1] = p.y, out[2] = p.z; }

// Key times in ticks, in key order, widened to int64. Row i of the value and matrix arrays belongs
// to entry i here.
py::array_t<int64_t> Times(const Control& c) {
    py::array_t<int64_t> t(py::ssize_t(c.NumKeys()));
    for (int i = 0; i < c.NumKeys(); ++i) t.mutable_data()[i] = c.GetKeyTime(i);
    return t;
}

// Values K x 3 and, per segment (K - 1), its leaving and arriving tangents in value units
// per segment, as the segment's Hermite has them.
template <class Track, class ValueOf> py::dict PointTrack(const Track& c, ValueOf valueOf) {
    // K keys bound K - 1 segments. One key gives tangent arrays of 0 x 3, and the test keeps an
    // empty track from asking for -1 rows.
    const py::ssize_t k = c.NumKeys(), segments = k > 0 ? k - 1 : 0;
    py::array_t<float> values({k, py::ssize_t(3)}), out({segments, py::ssize_t(3)}), in({segments, py::ssize_t(3)});
    for (int i = 0; i < k; ++i) PutPoint(values.mutable_data() + 3 * i, valueOf(c.Key(i).val));
    // Row i describes the segment from key i to key i + 1: tangent_out leaves key i and tangent_in
    // arrives at key i + 1. With 3 keys, row 1 of tangent_in therefore belongs to key 2.
    for (int i = 0; i < segments; ++i) {
        const HermiteSegment s = c.Segment(i);
        PutPoint(out.mutable_data() + 3 * i, s.m0);
        PutPoint(in.mutable_data() + 3 * i, s.m1);
    }
    py::dict d;
    d["times"] = Times(c), d["values"] = values, d["tangent_out"] = out, d["tangent_in"] = in;
    return d;
}

py::dict RotationTrack(const TCBRotationController& c) {
    const py::ssize_t k = c.NumKeys();
    py::array_t<float> m({k, py::ssize_t(3), py::ssize_t(3)});
    for (int i = 0; i < k; ++i) {
        Matrix3 r;
        c.KeyRotation(i).MakeMatrix(r);
        // Each matrix takes 9 floats and each row 3, so row 1 of key 2 starts at 2 * 9 + 3 = 21.
        // Only the three axis rows are copied.
        for (int row = 0; row < 3; ++row) PutPoint(m.mutable_data() + 9 * i + 3 * row, r.GetRow(row));
    }
    py::dict d;
    d["times"] = Times(c), d["matrices"] = m;
    return d;
}

py::object Visibility(const INode& node) {
    // dynamic_cast turns a null pointer into null, so a node without a visibility controller and
    // one with another kind of controller both give None.
    const auto* vis = dynamic_cast<const KeyframeFloatController*>(node.GetVisController());
    if (!vis) return py::none();
    const std::vector<FloatKey>& keys = vis->Keys();
    py::array_t<int64_t> t(py::ssize_t(keys.size()));
    py::array_t<float> v(py::ssize_t(keys.size()));
    py::array_t<bool> step(py::ssize_t(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        t.mutable_data()[i] = keys[i].time;
        v.mutable_data()[i] = keys[i].value;
        // True only for Step keys; every other interpolation reads false, without saying which one
        // it is.
        step.mutable_data()[i] = keys[i].interp == KeyInterp::Step;
    }
    py::dict d;
    d["times"] = t, d["values"] = v, d["step"] = step;
    return d;
}

// Looks for a PRS controller whose three parts are all TCB controllers. get() comes first, as it
// throws when the node has left the scene.
py::object AnimationKeys(const PyNode& n) {
    INode* node = n.get();
    const auto* prs = dynamic_cast<const PRSController*>(node->GetTMController());
    const auto* pos = prs ? dynamic_cast<const TCBPositionController*>(prs->GetPositionController()) : nullptr;
    const auto* rot = prs ? dynamic_cast<const TCBRotationController*>(prs->GetRotationController()) : nullptr;
    const auto* scl = prs ? dynamic_cast<const TCBScaleController*>(prs->GetScaleController()) : nullptr;
    // All or nothing: one part of another kind makes the whole answer None, so a returned dict has
    // position, rotation and scale, and only its visibility can be None.
    if (!pos || !rot || !scl) return py::none();
    py::dict d;
    d["position"] = PointTrack(*pos, [](const Point3& p) { return p; });
    d["rotation"] = RotationTrack(*rot);
    d["scale"] = PointTrack(*scl, [](const ScaleValue& s) { return s.s; });
    d["visibility"] = Visibility(*node);
    return d;
}

} // namespace

void BindAnimationKeys(py::module_& m) {
    // Adds a method to a class bound elsewhere, so Node must already be in the module; m.attr
    // throws otherwise.
    py::class_<PyNode> node = py::reinterpret_borrow<py::class_<PyNode>>(m.attr("Node"));
    node.def("animation_keys", &AnimationKeys,
             "The keys of a node with position, rotation and scale key tracks (as explode makes them);\n"
             "None for any other node. A dict: position and scale {times (ticks), values K x 3,\n"
             "tangent_out and tangent_in per segment (K - 1) x 3, in value units per segment},\n"
             "rotation {times, matrices K x 3 x 3 (rows x, y, z axes)}, visibility {times, values,\n"
             "step} or None. Between two keys a point track is the cubic Hermite of its tangents.");
}

} // namespace tspy
