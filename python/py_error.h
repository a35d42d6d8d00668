#pragma once
// tesselcache.CacheError: a cache error code (0..7) and the system's text for it.

#include <pybind11/pybind11.h>

#include <string>

namespace tspy {

// Raises CacheError(code, text) with the message "context: text" (text alone without context).
[[noreturn]] void RaiseCacheError(int code, const std::string& context);
void BindErrors(pybind11::module_& m);

} // namespace tspy
