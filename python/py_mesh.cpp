/*
 * Copies a host mesh into numpy arrays and binds the record that holds them for Python.
 * MeshToArrays allocates each array at its final size and fills it, so the result does not depend
 * on the mesh afterwards. It leaves the per-element fields untouched.
 */
#include "python/py_mesh.h"

#include <cstring>

namespace tspy {

namespace py = pybind11;

MeshArrays MeshToArrays(const Mesh& mesh) {
    const py::ssize_t nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
    MeshArrays a;
    a.vertices = py::array_t<float>({nv, py::ssize_t(3)});
    // A vertex is 12 bytes, three packed floats, the same layout as a row of the V x 3 array. An
    // empty mesh skips the copy, as its data pointer may be null.
    if (nv) std::memcpy(a.vertices.mutable_data(), mesh.verts.data(), size_t(nv) * 12);
    a.faces = py::array_t<int32_t>({nf, py::ssize_t(3)});
    a.material_ids = py::array_t<int32_t>(nf);
    a.hidden = py::array_t<bool>(nf);
    // Separate outputs that alias neither each other nor the mesh: the loop then runs at
    // the speed of its stores.
    int32_t* __restrict f = a.faces.mutable_data();
    int32_t* __restrict ids = a.material_ids.mutable_data();
    bool* __restrict hidden = a.hidden.mutable_data();
    const Face* __restrict face = mesh.faces.data();
    // Face i fills three neighbouring entries, one row of the F x 3 array: face 2 writes 6, 7 and
    // 8. face advances together with i.
    for (py::ssize_t i = 0; i < nf; ++i, ++face) {
        f[3 * i] = int32_t(face->v[0]);
        f[3 * i + 1] = int32_t(face->v[1]);
        f[3 * i + 2] = int32_t(face->v[2]);
        ids[i] = int32_t(face->getMatID());
        hidden[i] = face->Hidden();
    }
    return a;
}

void BindMeshArrays(py::module_& m) {
    py::class_<MeshArrays>(m, "Mesh", "A mesh as numpy arrays.")
        .def_readonly("vertices", &MeshArrays::vertices, "V x 3 float32")
        .def_readonly("faces", &MeshArrays::faces, "F x 3 int32 vertex indices")
        .def_readonly("material_ids", &MeshArrays::material_ids, "F int32")
        .def_readonly("hidden", &MeshArrays::hidden, "F bool: the face is hidden")
        .def_readonly("element_hidden", &MeshArrays::element_hidden,
                      "Per element: its faces are hidden (build_mesh only)")
        .def_readonly("element_removed", &MeshArrays::element_removed,
                      "Per element: it is not in the mesh (build_mesh only)")
        .def_readonly("element_materials", &MeshArrays::element_materials,
                      "Per element: the material ID its faces carry in place of their own, -1 none (build_mesh only)")
        .def("__repr__", [](const MeshArrays& a) {
            return "<tesselcache.Mesh " + std::to_string(a.vertices.shape(0)) + " vertices, " +
                   std::to_string(a.faces.shape(0)) + " faces>";
        });
}

} // namespace tspy
