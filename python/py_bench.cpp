// tesselcache._core._bench: the C++ floors of the module's benchmarks (bench/python_bench.py),
// in the module so that the floor and the Python call it is compared with run in one process,
// one after the other, under the same load. Benchmark use only; each run answers its own
// time in seconds, measured around the work alone.
#include "cachefile/reader.h"
#include "python/py_common.h"
#include "python/py_object.h"

#include <pybind11/stl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace tspy {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One read of a cache's transform section into memory already there: no decoding, no
// array, the least any reading of the section can cost.
class RawTransformRead {
public:
    explicit RawTransformRead(const py::object& path) : path_(PathArg(path)) {
        TesselTools::tsCacheReader reader{path_};
        if (!reader.isLoaded()) throw py::value_error("the cache does not open");
        offset_ = reader.transformDataOffset();
        buf_.resize(size_t(reader.cacheNumSamples()) * size_t(reader.sampleBlockSize()));
    }
    double run() {
        py::gil_scoped_release release;
        const Clock::time_point start = Clock::now();
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path_.c_str(), "rb"), std::fclose);
        if (!f || std::fseek(f.get(), long(offset_), SEEK_SET) != 0 ||
            std::fread(buf_.data(), 1, buf_.size(), f.get()) != buf_.size())
            return -1.0;
        return Seconds(start);
    }

private:
    std::filesystem::path path_;
    int64_t offset_ = 0;
    std::vector<uint8_t> buf_;
};

// The object's mesh at each of the ticks, built as the host asks for it (the node
// evaluated there), with nothing handed to Python.
double BuildSweep(const PyCacheObject& o, const std::vector<TimeValue>& ticks) {
    TesselTools::tsCache_obj& obj = o.get();
    INode* node = o.node;
    CoreWork work;
    const Clock::time_point start = Clock::now();
    for (TimeValue t : ticks) {
        node->EvalWorldState(t);
        // Read one vertex, so no build can be skipped as unused.
        volatile float sink = obj.mesh.getNumVerts() ? obj.mesh.verts[0].x : 0.0f;
        (void)sink;
    }
    return Seconds(start);
}

} // namespace

void BindBench(py::module_& m) {
    py::module_ b = m.def_submodule("_bench", "The C++ floors of the benchmarks (benchmark use only).");
    py::class_<RawTransformRead>(b, "RawTransformRead")
        .def(py::init<const py::object&>(), py::arg("path"))
        .def("run", &RawTransformRead::run, "Seconds of one raw read of the transform section; -1 when it fails.");
    b.def("build_sweep", &BuildSweep, py::arg("obj"), py::arg("ticks"),
          "Seconds the object takes to build its mesh at each tick, in C++ alone.");
}

} // namespace tspy
