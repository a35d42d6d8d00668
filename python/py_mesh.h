#pragma once
// Meshes as numpy arrays: what Cache.mesh and CacheObject.build_mesh answer.

#include "host/mesh/mesh.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace tspy {

struct MeshArrays {
    pybind11::array_t<float> vertices;       // V x 3
    pybind11::array_t<int32_t> faces;        // F x 3
    pybind11::array_t<int32_t> material_ids; // F
    pybind11::array_t<bool> hidden;          // F
    // Per element (build_mesh only, None elsewhere): hidden, removed, and the material ID
    // its faces carry in place of their own (-1 none).
    pybind11::object element_hidden = pybind11::none();
    pybind11::object element_removed = pybind11::none();
    pybind11::object element_materials = pybind11::none();
};

MeshArrays MeshToArrays(const Mesh& mesh);
void BindMeshArrays(pybind11::module_& m);

} // namespace tspy
