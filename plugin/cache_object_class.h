#pragma once
// The class descriptor of tsCache_obj: how a host makes one, new or to load a scene into.

#include "host/storage/class_directory.h"

namespace TesselTools {

// The one descriptor of the class; it owns the "params" block description.
ClassDesc& CacheObjectClassDesc();

} // namespace TesselTools
