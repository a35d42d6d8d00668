#pragma once
// Shared by the benchmarks: cache files made once per run, and a reporter that prints
// each measured case as a ratio against the floor measured in the same run.

#include "tests/support/cache_fixture.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tsbench {

// A benchmark cache: its file name and its size.
struct Shape {
    const char* name;
    int elements, verts, faces, samples;
};

// An element of n vertices on a grid and n/2 faces, with one texture channel.
tsfixture::Element GridElement(int index, int numVerts, int numFaces);

// A cache of elements built by GridElement and numSamples identity samples, written
// once to a temporary folder that lives as long as the process.
std::string CachedFile(const std::string& name, int numElements, int numVerts, int numFaces, int numSamples);

// Reads the range [offset, offset + size) of a file into newly allocated memory with one
// read call: the floor the reader is compared against. The memory is fresh each time, as
// the reader's is, so both pay for the pages they fill.
size_t RawRead(const std::string& path, long offset, size_t size, std::unique_ptr<char[]>& buffer);

// The floor for sample loading: the cache's transform section read with one call into
// memory that is already there (sample blocks are recycled by the allocator from one load
// to the next, so fresh pages would flatter the reader). Runs the benchmark loop.
void ReadTransformSectionLoop(benchmark::State& state, const std::string& path);

// The floor of assembling a frame: every vertex of every piece moved by that piece's float
// 4x3 matrix (four rows: the x, y and z axes, then the translation), from one buffer into
// another. counts holds each piece's vertex count. Of the loops tried (this one, the same
// with each matrix row copied as a point, and flat float arrays with restrict pointers,
// which the compiler handles worse) the fastest.
void TransformPieces(const Point3* in, Point3* out, const int32_t* counts, const Point3* matrices, int pieces);

struct Ratio {
    std::string measured, floor;
    double limit; // 0 when the ratio is informative only
};

// Runs the registered benchmarks, then prints measured/floor for every ratio (from the
// medians of a case run with repetitions) and returns the number of ratios above their limit.
int RunAndReport(int argc, char** argv, const std::vector<Ratio>& ratios);

} // namespace tsbench
