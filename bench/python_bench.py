"""Benchmarks of the Python module tesselcache, each a ratio to a floor measured in the same
run, printed from the median of the repetitions:

- Cache.transforms() of 10,000 elements x 100 samples against one raw read of the
  transform section in C++ (target: at most 2);
- CacheObject.build_mesh at every frame from Python against the same sweep in C++
  (target: at most 1.2).
The floors are bench_python_floors (a Google Benchmark program) on the same cache.

    PYTHONPATH=build/test/python /usr/bin/python3 bench/python_bench.py build/test [--repetitions N]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import tesselcache as tc

TPF = 160


def record_cache(folder, elements, samples):
    """A cache of many small rigid pieces, each moving on its own, recorded from data."""
    scene = tc.Scene()
    verts = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32) * 0.1
    faces = np.array([[0, 1, 2], [0, 1, 3], [0, 2, 3], [1, 2, 3]], np.int32)
    rng = np.random.default_rng(7)
    nodes = []
    for e in range(elements):
        t = np.zeros((samples, 4, 3), np.float32)
        a = np.linspace(0, rng.uniform(1, 6), samples)
        t[:, 0, 0], t[:, 0, 1], t[:, 1, 0], t[:, 1, 1] = np.cos(a), np.sin(a), -np.sin(a), np.cos(a)
        t[:, 2, 2] = 1
        t[:, 3] = rng.uniform(-50, 50, 3) + np.outer(np.arange(samples), rng.uniform(-1, 1, 3))
        nodes.append(scene.add_mesh_node(f"Piece{e:05d}", verts, faces, transforms=t))
    obj = scene.create_cache_object()
    obj.params["nodes"] = nodes
    obj.params["recEnd"] = samples - 1
    path = os.path.join(folder, "bench.tsc")
    if not obj.record(fileName=path):
        sys.exit("recording the benchmark cache failed")
    return path


def median_seconds(fn, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def floors(path, build_dir, repetitions):
    """The medians of the C++ floors, in seconds, by benchmark name."""
    exe = os.path.join(build_dir, "bench", "bench_python_floors")
    out = subprocess.run([exe, path, f"--benchmark_repetitions={repetitions}", "--benchmark_format=json",
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    return {r["run_name"]: r["real_time"] / 1e3 for r in json.loads(out.stdout)["benchmarks"]
            if r.get("aggregate_name") == "median"}


def bench_transforms(path, floor, repetitions):
    cache = tc.Cache(path)
    measured = median_seconds(cache.transforms, repetitions)
    print(f"Cache.transforms() {cache.cacheNumNodes} x {cache.cacheNumSamples}: {measured * 1e3:.2f} ms, "
          f"raw read of the transform section {floor * 1e3:.2f} ms: ratio {measured / floor:.2f} (target <= 2)")


def bench_build(path, floor, repetitions):
    scene = tc.Scene()
    obj = scene.create_cache_object(path=path)
    frames = tc.Cache(path).cacheNumSamples

    def sweep():
        for f in range(frames):
            obj.build_mesh(f * TPF)

    sweep()  # the first sweep opens and loads, as the C++ side's warm-up does
    measured = median_seconds(sweep, repetitions)
    print(f"build_mesh per frame from Python: {measured / frames * 1e3:.3f} ms, the same build in C++ "
          f"{floor / frames * 1e3:.3f} ms: ratio {measured / floor:.2f} (target <= 1.2)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--elements", type=int, default=10000)
    parser.add_argument("--samples", type=int, default=100)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = record_cache(folder, args.elements, args.samples)
        measured = floors(path, args.build_dir, args.repetitions)
        bench_transforms(path, measured["BM_RawTransformRead"], args.repetitions)
        bench_build(path, measured["BM_ObjectBuildSweep"], args.repetitions)


if __name__ == "__main__":
    main()
