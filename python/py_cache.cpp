// tesselcache.Cache: read-only access to a cache file without a scene, as numpy arrays.
#include "cachefile/cache_error.h"
#include "cachefile/format.h"
#include "cachefile/reader.h"
#include "python/py_common.h"
#include "python/py_error.h"
#include "python/py_mesh.h"

#include <pybind11/stl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tspy {

using namespace TesselTools;

namespace {

static_assert(sizeof(Point3) == 12, "vertices are copied as packed float triples");

// Owns one tsCacheReader for the life of the Python object. The constructor either ends with a
// loaded reader or raises, so the other methods use it without checking that again. Header values,
// names, meshes and deformation come through the reader, while transforms and visibility open the
// file afresh in readSection.
class PyCache {
public:
    explicit PyCache(const std::filesystem::path& path) {
        {
            CoreWork work;
            reader_ = std::make_unique<tsCacheReader>(path);
        }
        if (!reader_->isLoaded() || reader_->hasFailed())
            RaiseCacheError(reader_->errorCode() ? reader_->errorCode() : kErrInvalidCache, PathText(path));
    }

    tsCacheReader& reader() { return *reader_; }

    std::vector<std::string> names() const {
        std::vector<std::wstring> wide;
        reader_->elementNames(wide);
        std::vector<std::string> out;
        out.reserve(wide.size());
        for (const auto& w : wide) out.push_back(Utf8(w));
        return out;
    }

    // Negative indices count from the end as in Python: with 5 elements, -1 becomes 4, while -6
    // becomes -1 and raises IndexError.
    MeshArrays mesh(int i) const {
        if (i < 0) i += reader_->cacheNumNodes();
        if (i < 0 || i >= reader_->cacheNumNodes()) throw py::index_error("element index out of range");
        return MeshToArrays(reader_->elementMesh(i));
    }

    // The transform section in one pass of large reads, each sample block decoded through
    // its records: S x N x 4 x 3 transforms and, when visibility, S x N flags.
    void readSection(float* transforms, bool* visible) {
        // Either pointer may be null, and then that part isn't decoded. The caller provides room
        // for s * n entries, twelve floats each for transforms, and skips the call when either
        // count is zero.
        const size_t n = size_t(reader_->cacheNumNodes()), s = size_t(reader_->cacheNumSamples());
        // block is the distance between samples in the file, used the part of it filled by
        // records; the difference is padding.
        const size_t block = size_t(reader_->sampleBlockSize()), used = n * format::TransformRecord::kBytes;
        const int64_t start = reader_->transformDataOffset();
        // The reader checked the section against the file size when it opened the file; the
        // file can still have been cut since, which a short read reports.
        std::FILE* f = std::fopen(reader_->path().c_str(), "rb");
        if (!f) RaiseCacheError(kErrFileNotFound, PathText(reader_->path()));
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
        if (std::fseek(f, long(start), SEEK_SET) != 0) RaiseCacheError(kErrFile, PathText(reader_->path()));
        // Whole sample blocks per read, about 256 KB at a time: the window stays in the cache
        // while it is decoded.
        const size_t perRead = std::max<size_t>(1, (size_t(256) << 10) / std::max<size_t>(block, 1));
        std::vector<uint8_t> buf(perRead * block);
        bool shortRead = false;
        {
            // The loop works on plain memory and the C file alone, so other Python threads may run
            // meanwhile. A Python exception can't be raised without the lock, which is why a short
            // read just sets a flag and is reported after this scope.
            py::gil_scoped_release release;
            for (size_t s0 = 0; s0 < s && !shortRead; s0 += perRead) {
                const size_t count = std::min(perRead, s - s0);
                // The last block need not be padded to the block size.
                const size_t bytes = (count - 1) * block + used;
                if (std::fread(buf.data(), 1, bytes, f) != bytes) {
                    shortRead = true;
                    break;
                }
                // Steps over the padding left unread above, so the next read begins on a block
                // boundary. After the final window there is no step, as the file may end there.
                if (s0 + count < s && block > used) std::fseek(f, long(block - used), SEEK_CUR);
                for (size_t k = 0; k < count; ++k) {
                    const uint8_t* b = buf.data() + k * block;
                    // The output runs by sample, then by element, matching the array's C order.
                    // With n = 3, sample 2 starts at entry 6, and its element 1 is entry 7, at
                    // float 84 of the transforms.
                    const size_t base = (s0 + k) * n;
                    for (size_t e = 0; e < n; ++e, b += format::TransformRecord::kBytes) {
                        if (transforms) {
                            const format::TransformRecord r = format::TransformRecord::Decode(b);
                            std::memcpy(transforms + (base + e) * 12, r.rows, 48);
                        }
                        if (visible) visible[base + e] = format::TransformRecord::DecodeVisible(b);
                    }
                }
            }
        }
        if (shortRead) RaiseCacheError(kErrReadPastEOF, PathText(reader_->path()));
    }

    // The array is allocated here and filled in place by readSection. Without samples or elements
    // it comes back empty, with its shape intact, and the file isn't opened again.
    py::array_t<float> transforms() {
        const py::ssize_t s = reader_->cacheNumSamples(), n = reader_->cacheNumNodes();
        py::array_t<float> out({s, n, py::ssize_t(4), py::ssize_t(3)});
        if (s && n) readSection(out.mutable_data(), nullptr);
        return out;
    }

    // Each call reads the section again, so asking for both transforms and visibility goes through
    // it twice.
    py::array_t<bool> visibility() {
        const py::ssize_t s = reader_->cacheNumSamples(), n = reader_->cacheNumNodes();
        py::array_t<bool> out({s, n});
        if (s && n) readSection(nullptr, out.mutable_data());
        return out;
    }

    py::object deformIndex() {
        const DeformIndex* d = reader_->deformIndex();
        if (!d) return py::none();
        py::dict out;
        out["recordCount"] = d->recordCount;
        out["keyCount"] = d->keyCount;
        out["vertexCount"] = d->vertexCount;
        out["deformElementCount"] = d->deformElementCount;
        // No owner is passed to array_t, so pybind11 copies the data and the arrays stay valid
        // after the Cache is gone.
        out["keySamples"] = py::array_t<int32_t>(py::ssize_t(d->keySamples.size()), d->keySamples.data());
        out["elementVertexCounts"] =
            py::array_t<int32_t>(py::ssize_t(d->elementVertexCounts.size()), d->elementVertexCounts.data());
        return out;
    }

    // The deforming elements' vertices at a fractional sample position, V x 3.
    py::object deformation(float position) {
        const DeformIndex* d = reader_->deformIndex();
        if (!d) return py::none();
        std::vector<float> times(size_t(d->deformElementCount), position), out;
        {
            CoreWork work;
            reader_->evaluateDeformation(times, kLoadStreamKeys, out);
        }
        // An empty result is treated as a failure; kErrFile covers the case where the reader gives
        // no code.
        if (out.empty()) RaiseCacheError(reader_->errorCode() ? reader_->errorCode() : kErrFile, PathText(reader_->path()));
        py::array_t<float> a({py::ssize_t(out.size() / 3), py::ssize_t(3)});
        std::memcpy(a.mutable_data(), out.data(), out.size() * sizeof(float));
        return a;
    }

private:
    static constexpr int kLoadStreamKeys = 0;
    std::unique_ptr<tsCacheReader> reader_;
};

} // namespace

void BindCache(py::module_& m) {
    py::class_<PyCache> c(m, "Cache",
                          "Read-only access to a cache file (.tsc), with no scene.\n"
                          "Cache(path) raises CacheError when the file does not open as a cache.");
    c.def(py::init([](const py::object& path) { return std::make_unique<PyCache>(PathArg(path)); }), py::arg("path"));
// One word serves as both the Python property and the reader's method, so renaming a reader method
// here would also rename the attribute scripts see.
#define TS_HEADER_FIELD(name) c.def_property_readonly(#name, [](PyCache& p) { return p.reader().name(); })
    TS_HEADER_FIELD(fileVersion);
    TS_HEADER_FIELD(cacheStart);
    TS_HEADER_FIELD(cacheEnd);
    TS_HEADER_FIELD(cacheStepSize);
    TS_HEADER_FIELD(cacheFrameRate);
    TS_HEADER_FIELD(cacheNumNodes);
    TS_HEADER_FIELD(cacheNumSamples);
    TS_HEADER_FIELD(cacheHasVisibility);
    TS_HEADER_FIELD(cacheHasSpecifiedNormals);
    TS_HEADER_FIELD(sampleBlockSize);
    TS_HEADER_FIELD(nodeTableOffset);
    TS_HEADER_FIELD(transformDataOffset);
    TS_HEADER_FIELD(deformDataOffset);
    TS_HEADER_FIELD(fileSize);
#undef TS_HEADER_FIELD
    c.def_property_readonly("path", [](PyCache& p) { return PathText(p.reader().path()); });
    c.def_property_readonly("names", &PyCache::names, "Element names, in element order.");
    c.def("__len__", [](PyCache& p) { return p.reader().cacheNumNodes(); });
    c.def("mesh", &PyCache::mesh, py::arg("index"), "Element index's base mesh (from 0).");
    c.def("transforms", &PyCache::transforms,
          "Every stored transform, samples x elements x 4 x 3 float32 (rows: x, y, z axes, translation).");
    c.def("visibility", &PyCache::visibility, "Every stored visibility flag, samples x elements bool.");
    c.def_property_readonly("deform_index", &PyCache::deformIndex,
                            "The deformation section's counts and key samples; None without one.");
    c.def("deformation", &PyCache::deformation, py::arg("position"),
          "The deforming elements' (the first deformElementCount) vertex positions at a fractional\n"
          "sample position, V x 3 float32, blended between the stored keys; None without deformation.");
}

} // namespace tspy
