#pragma once
// What the parts of the Python module share: the scene a Python object lives in, the
// conversions of texts, and the binders each part registers with the module.
//
// The system is single-threaded like its host: every call runs on the thread that made
// it, and the scene it works on is installed as the core interface for the call. Long work
// releases the GIL; a module-wide lock keeps a second Python thread out of the C++ code
// meanwhile.

#include "host/interface.h"
#include "host/scene/node.h"
#include "host/text.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace tspy {

namespace py = pybind11;

// A host scene of Python's: an interface of its own with the plug-in's classes registered.
class SceneHandle {
public:
    SceneHandle();
    ~SceneHandle();
    SceneHandle(const SceneHandle&) = delete;
    SceneHandle& operator=(const SceneHandle&) = delete;

    // Installs this scene's interface as the core one; every call on the scene begins so.
    Interface& use();
    Interface& ip() { return ip_; }
    // node, when it is still a node of this scene; a RuntimeError otherwise.
    INode* check(INode* node);

private:
    Interface ip_;
};
using SceneRef = std::shared_ptr<SceneHandle>;

// A scene node seen from Python. Nodes are the scene's: the wrapper checks that its node
// still exists before every use.
struct PyNode {
    SceneRef scene;
    INode* node = nullptr;
    INode* get() const { return scene->check(node); }
};

// The lock every call into the C++ code that releases the GIL takes after releasing it.
std::mutex& CoreLock();

// Releases the GIL, then takes the core lock, for the lifetime of the value.
class CoreWork {
public:
    CoreWork() : lock_(CoreLock()) {}

private:
    py::gil_scoped_release release_;
    std::lock_guard<std::mutex> lock_;
};

inline std::string Utf8(std::wstring_view s) { return ToUTF8(s); }
inline std::wstring Wide(std::string_view s) { return FromUTF8(s); }
std::filesystem::path PathArg(const py::object& path); // str or os.PathLike
std::string PathText(const std::filesystem::path& path);

// Scene.add_mesh_node (py_data_scene.cpp).
py::object AddMeshNode(const SceneRef& scene, const std::string& name, const py::array_t<float, py::array::c_style | py::array::forcecast>& vertices,
                       const py::array_t<int64_t, py::array::c_style | py::array::forcecast>& faces, const py::object& materialIDs,
                       const py::object& times, const py::object& transforms, const py::object& visibility,
                       const py::object& positions);

// Scene.add_omni_light_node (py_data_scene.cpp).
py::object AddOmniLightNode(const SceneRef& scene, const std::string& name, float radius, const py::object& times,
                            const py::object& transforms);

void BindBitArray(py::module_& m);
void BindCache(py::module_& m);
void BindScene(py::module_& m);
void BindObject(py::module_& m);
void BindFunctions(py::module_& m);
void BindProgress(py::module_& m);
void BindBench(py::module_& m); // benchmark floors (py_bench.cpp)
void BindObjectState(py::module_& m);
void BindAnimationKeys(py::module_& m);

} // namespace tspy
