/*
 * Creates the CacheError type and raises it with its code and text as attributes; BindErrors has
 * to run before the first RaiseCacheError, which calls the type through g_cacheError.
 */
#include "python/py_error.h"
#include "cachefile/cache_error.h"
#include "python/py_common.h"

namespace tspy {

namespace {
PyObject* g_cacheError = nullptr;
}

void RaiseCacheError(int code, const std::string& context) {
    const std::string text = Utf8(TesselTools::CacheErrorText(code));
    py::object error = py::reinterpret_borrow<py::object>(g_cacheError)(context.empty() ? text : context + ": " + text);
    error.attr("code") = code;
    error.attr("text") = text;
    // The attributes are set by now; the throw carries the pending Python error through the C++
    // frames.
    PyErr_SetObject(g_cacheError, error.ptr());
    throw py::error_already_set();
}

void BindErrors(py::module_& m) {
    g_cacheError = PyErr_NewExceptionWithDoc(
        "tesselcache.CacheError",
        "A cache file failed: code is the cache error code (1 file not found ... 7 cancelled), text the system's text.",
        PyExc_RuntimeError, nullptr);
    m.attr("CacheError") = py::handle(g_cacheError);
}

} // namespace tspy
