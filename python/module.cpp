// The Python module tesselcache (the package's _core): the system's scenes, cache objects
// and cache files for scripts and pipeline programs.
#include "python/py_common.h"
#include "python/py_error.h"
#include "python/py_mesh.h"

#include "host/time.h"

PYBIND11_MODULE(_core, m) {
    m.doc() = "Tessel Cache from Python: scenes, cache objects and cache files, with numpy arrays.";
    m.attr("TICKS_PER_SECOND") = TIME_TICKSPERSEC;
    tspy::BindErrors(m);
    tspy::BindProgress(m);
    tspy::BindBitArray(m);
    tspy::BindMeshArrays(m);
    tspy::BindCache(m);
    tspy::BindScene(m);
    tspy::BindObject(m);
    tspy::BindFunctions(m);
    tspy::BindBench(m);
    tspy::BindObjectState(m);
    tspy::BindAnimationKeys(m);
}
