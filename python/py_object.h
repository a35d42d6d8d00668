#pragma once
// tesselcache.CacheObject: a node's tsCache_obj seen from Python.

#include "plugin/cache_object.h"
#include "python/py_common.h"

namespace tspy {

struct PyCacheObject {
    SceneRef scene;
    INode* node = nullptr;
    // The object, with the scene installed; a RuntimeError when the node is gone or no
    // longer shows a cache object.
    TesselTools::tsCache_obj& get() const;
};

TesselTools::tsCache_obj* CacheObjectOf(const INode* node);
// A node as Python sees it (None for null).
py::object NodeToPython(const SceneRef& scene, INode* node);
// The node of a Node or CacheObject value (checked); a TypeError for anything else.
INode* NodeFromPython(const SceneRef& scene, const py::handle& value);

} // namespace tspy
