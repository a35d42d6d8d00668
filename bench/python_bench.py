"""Benchmarks of the Python module tesselcache, each a ratio to a floor measured in the same
run, printed from the median of the repetitions:

- Cache.transforms() of 10,000 elements x 100 samples against one raw read of the
  transform section in C++ (target: at most 2);
- CacheObject.build_mesh at every frame from Python against the same sweep in C++
  (target: at most 1.2).
The floors are C++ in the module itself (tesselcache._core._bench), timed around the work
alone. Each repetition runs the floor and the measure back to back in this one process,
in alternating order, so a change of the machine's load meets both alike.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py [--repetitions N]
"""

import argparse
import os
import statistics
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


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def interleaved(floor, measure, repetitions):
    """The medians of (floor, measure) in seconds, the two run back to back, in turn first."""
    floors, measures = [], []
    for k in range(repetitions):
        if k % 2:
            measures.append(measure())
            floors.append(floor())
        else:
            floors.append(floor())
            measures.append(measure())
    if min(floors) < 0:
        sys.exit("a floor run failed")
    return statistics.median(floors), statistics.median(measures)


def report(what, measured, floor_what, floor, limit, per=1):
    ratio = measured / floor
    print(f"{what}: {measured / per * 1e3:.3f} ms, {floor_what} {floor / per * 1e3:.3f} ms: "
          f"ratio {ratio:.2f} (target <= {limit})" + ("" if ratio >= 1 else "  ** the floor is beaten: not a floor **"))


def bench_transforms(path, repetitions):
    cache = tc.Cache(path)
    raw = tc._core._bench.RawTransformRead(str(path))
    cache.transforms(), raw.run()  # both read the file once before timing: it is in the page cache
    floor, measured = interleaved(raw.run, lambda: timed(cache.transforms), repetitions)
    report(f"Cache.transforms() {cache.cacheNumNodes} x {cache.cacheNumSamples}", measured,
           "raw read of the transform section", floor, 2)


def bench_build(path, repetitions):
    scene = tc.Scene()
    obj = scene.create_cache_object(path=path)
    ticks = [f * TPF for f in range(tc.Cache(path).cacheNumSamples)]

    def sweep():
        for t in ticks:
            obj.build_mesh(t)

    sweep()  # the first sweep opens and loads the samples; both sides then play warm
    floor, measured = interleaved(lambda: tc._core._bench.build_sweep(obj, ticks), lambda: timed(sweep), repetitions)
    report("build_mesh per frame from Python", measured, "the same build in C++", floor, 1.2, len(ticks))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--elements", type=int, default=10000)
    parser.add_argument("--samples", type=int, default=100)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = record_cache(folder, args.elements, args.samples)
        bench_transforms(path, args.repetitions)
        bench_build(path, args.repetitions)


if __name__ == "__main__":
    main()
