// Scenes built from data another program supplies: nodes whose mesh, transforms,
// visibility and vertex positions are given per sample as numpy arrays. Recording them
// goes through the real recording path (the object's record), which knows nothing of
// where the animation came from.
//
// The nodes' objects and transforms are the host's sampled classes (host/scene/sampled_data.h),
// so a scene holding them saves and loads like any other.
#include "host/scene/sampled_data.h"
#include "host/scene/object.h"
#include "host/scene/scene.h"
#include "python/py_common.h"
#include "python/py_object.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tspy {

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using IntArray = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// Copies the values in row order: c_style makes the array contiguous, so S x 4 x 3 transforms
// become 12 floats per sample.
std::vector<float> Floats(const FloatArray& a) { return std::vector<float>(a.data(), a.data() + a.size()); }

// Checks the rank and each axis. A negative entry accepts any size: {-1, 4, 3} takes 5 x 4 x 3 but
// refuses 5 x 3 x 4.
void RequireShape(const py::array& a, std::initializer_list<py::ssize_t> shape, const char* what) {
    bool ok = a.ndim() == py::ssize_t(shape.size());
    py::ssize_t i = 0;
    for (py::ssize_t d : shape) {
        // ok is tested first, so an array of the wrong rank is never asked for an axis it lacks;
        // pybind11 would throw its own index error there.
        ok = ok && (d < 0 || a.shape(i) == d);
        ++i;
    }
    if (!ok) throw py::value_error(std::string(what) + " has the wrong shape");
}

// The ticks of the samples: one per frame from tick 0 when times is None, otherwise the caller's
// own. count matters only in the first case; given times may come back with another length, so the
// callers compare the size with their sample count.
std::vector<TimeValue> SampleTicks(const py::object& times, py::ssize_t count, TimeValue tpf) {
    std::vector<TimeValue> out;
    if (times.is_none()) {
        for (py::ssize_t k = 0; k < count; ++k) {
            // Dividing the limit keeps the product below from overflowing. At 160 ticks a frame,
            // samples 0, 1 and 2 land on ticks 0, 160 and 320.
            if (k > TIME_PosInfinity / tpf) throw py::value_error("too many samples");
            out.push_back(TimeValue(k) * tpf);
        }
        return out;
    }
    // ensure returns a null array when the conversion fails, instead of throwing, so the test
    // below can report it in this module's words.
    const IntArray t = IntArray::ensure(times);
    if (!t || t.ndim() != 1) throw py::value_error("times must be a 1-dimensional array of ticks");
    for (py::ssize_t k = 0; k < t.size(); ++k) {
        const int64_t v = t.data()[k];
        // The test runs on the 64-bit value, before the cast to TimeValue, and refuses the two
        // infinity ticks themselves as well.
        if (v < TIME_NegInfinity + 1 || v > TIME_PosInfinity - 1) throw py::value_error("a time is out of range");
        // Equal times fail too: 0, 160, 160 throws at the third entry.
        if (!out.empty() && v <= out.back()) throw py::value_error("times must ascend strictly");
        out.push_back(TimeValue(v));
    }
    return out;
}

Mesh BaseMesh(const FloatArray& verts, const IntArray& faces, const py::object& materialIDs) {
    RequireShape(verts, {-1, 3}, "vertices");
    RequireShape(faces, {-1, 3}, "faces");
    const py::ssize_t nv = verts.shape(0), nf = faces.shape(0);
    // Keeps both counts well inside int, to which they are cast below.
    if (nv > INT32_MAX / 2 || nf > INT32_MAX / 2) throw py::value_error("the mesh is too large");
    Mesh m;
    m.setNumVerts(int(nv));
    if (nv) std::memcpy(static_cast<void*>(m.verts.data()), verts.data(), size_t(nv) * 12);
    m.setNumFaces(int(nf));
    IntArray ids;
    const bool haveIDs = !materialIDs.is_none();
    if (haveIDs) {
        ids = IntArray::ensure(materialIDs);
        if (!ids || ids.ndim() != 1 || ids.size() != nf) throw py::value_error("material_ids must hold one ID per face");
    }
    for (py::ssize_t f = 0; f < nf; ++f) {
        DWORD v[3];
        for (int c = 0; c < 3; ++c) {
            const int64_t k = faces.data()[3 * f + c];
            // Compared as a signed 64-bit number, since -1 would become a huge index in the DWORD
            // cast. With 4 vertices, 0 to 3 pass; without vertices only an empty face list does.
            if (k < 0 || k >= nv) throw py::value_error("a face names a vertex the mesh does not have");
            v[c] = DWORD(k);
        }
        Face& face = m.faces[size_t(f)];
        face.setVerts(v[0], v[1], v[2]);
        // The arrays carry no edge or smoothing data, so all edges are shown and the faces share
        // one smoothing value.
        face.setEdgeVisFlags(EDGE_ALL);
        face.setSmGroup(1);
        if (haveIDs) {
            const int64_t id = ids.data()[f];
            if (id < 0 || id > 65535) throw py::value_error("a material ID lies outside 0..65535");
            face.setMatID(MtlID(id));
        }
    }
    return m;
}

} // namespace

// The shape and count checks come before CreateNode, so an argument that fails them leaves no
// half-built node in the scene. Transforms, visibility and positions share one sample count and
// one list of ticks.
py::object AddMeshNode(const SceneRef& scene, const std::string& name, const FloatArray& vertices,
                       const IntArray& faces, const py::object& materialIDs, const py::object& times,
                       const py::object& transforms, const py::object& visibility, const py::object& positions) {
    Interface& ip = scene->use();
    Mesh base = BaseMesh(vertices, faces, materialIDs);
    const py::ssize_t nv = base.getNumVerts();

    FloatArray tms, pos, vis;
    const bool haveTms = !transforms.is_none(), haveVis = !visibility.is_none(), havePos = !positions.is_none();
    py::ssize_t samples = -1;
    // The first track given sets the count and the later ones must match it: 10 transforms with 8
    // visibility values throw. -1 means that no track has been given, which keeps that case apart
    // from an empty track with 0 samples.
    auto countSamples = [&](py::ssize_t s, const char* what) {
        if (samples >= 0 && s != samples) throw py::value_error(std::string(what) + " has another sample count");
        samples = s;
    };
    if (!transforms.is_none()) {
        tms = FloatArray::ensure(transforms);
        // A single 4 x 3 matrix is taken as one sample and becomes 1 x 4 x 3.
        if (tms && tms.ndim() == 2) tms = FloatArray::ensure(tms.reshape({py::ssize_t(1), py::ssize_t(4), py::ssize_t(3)}));
        if (!tms) throw py::value_error("transforms must be S x 4 x 3 floats");
        RequireShape(tms, {-1, 4, 3}, "transforms");
        countSamples(tms.shape(0), "transforms");
    }
    if (!visibility.is_none()) {
        vis = FloatArray::ensure(visibility);
        if (!vis || vis.ndim() != 1) throw py::value_error("visibility must hold one value per sample");
        countSamples(vis.shape(0), "visibility");
    }
    if (!positions.is_none()) {
        pos = FloatArray::ensure(positions);
        if (!pos) throw py::value_error("positions must be S x V x 3 floats");
        RequireShape(pos, {-1, nv, 3}, "positions");
        countSamples(pos.shape(0), "positions");
    }
    if (samples == 0) throw py::value_error("at least one sample is needed");
    // Without a track one tick is requested, so with times None as well the mesh has a single
    // sample at tick 0.
    const std::vector<TimeValue> ticks = SampleTicks(times, samples < 0 ? 1 : samples, ip.GetTicksPerFrame());
    if (samples >= 0 && py::ssize_t(ticks.size()) != samples) throw py::value_error("times has another sample count");

    // base gives up its data here; its vertex count was read earlier for the check of positions.
    auto object = std::make_shared<SampledMesh>(std::move(base), ticks, havePos ? Floats(pos) : std::vector<float>{});
    INode* node = ip.GetScene().CreateNode(object, Wide(name), true);
    if (haveTms) node->SetTMController(std::make_shared<SampledTransform>(ticks, Floats(tms)));
    if (haveVis) {
        // Step keys: a node is shown or hidden from its sample on.
        auto track = std::make_shared<KeyframeFloatController>(1.0f);
        for (size_t k = 0; k < ticks.size(); ++k) track->SetKey(FloatKey{ticks[k], vis.data()[k], KeyInterp::Step});
        node->SetVisController(track);
    }
    return NodeToPython(scene, node);
}

// A light that activates elements: what it needs is where it is over time and how far it
// reaches (its far attenuation end).
py::object AddOmniLightNode(const SceneRef& scene, const std::string& name, float radius, const py::object& times,
                            const py::object& transforms) {
    Interface& ip = scene->use();
    // isfinite is needed for NaN, which compares false with 0 and would pass the second test.
    if (!std::isfinite(radius) || radius < 0.0f) throw py::value_error("the radius must be finite and not negative");
    FloatArray tms;
    // A light without transforms counts as one sample, so times, if given, must then hold exactly
    // one tick.
    py::ssize_t samples = 1;
    if (!transforms.is_none()) {
        tms = FloatArray::ensure(transforms);
        if (tms && tms.ndim() == 2) tms = FloatArray::ensure(tms.reshape({py::ssize_t(1), py::ssize_t(4), py::ssize_t(3)}));
        if (!tms) throw py::value_error("transforms must be S x 4 x 3 floats");
        RequireShape(tms, {-1, 4, 3}, "transforms");
        samples = tms.shape(0);
        if (samples == 0) throw py::value_error("at least one sample is needed");
    }
    const std::vector<TimeValue> ticks = SampleTicks(times, samples, ip.GetTicksPerFrame());
    if (py::ssize_t(ticks.size()) != samples) throw py::value_error("times has another sample count");
    auto light = std::make_shared<GenLight>(GenLight::Type::Omni);
    light->SetAtten(0, ATTEN_END, radius);
    INode* node = ip.GetScene().CreateNode(light, Wide(name), true);
    if (tms) node->SetTMController(std::make_shared<SampledTransform>(ticks, Floats(tms)));
    return NodeToPython(scene, node);
}

} // namespace tspy
