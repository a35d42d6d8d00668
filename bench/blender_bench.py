"""Benchmark in Blender: stepping through 100 frames with one cache object of 5,000 pieces,
against stepping through the same frames with the same 5,000 pieces as separate keyframed
Blender objects (the floor, Blender's own way, measured in the same run). Prints the
median of the repetitions of each and their ratio (target: the cache object at least 10x
faster).

    PYTHONPATH=build/release/python blender -b --factory-startup --python-exit-code 1 \\
        --python bench/blender_bench.py -- blender/ [--repetitions N]
"""

import os
import statistics
import sys
import tempfile
import time

import bpy
import numpy as np

argv = sys.argv[sys.argv.index("--") + 1:]
sys.path.insert(0, argv[0])
repetitions = int(argv[argv.index("--repetitions") + 1]) if "--repetitions" in argv else 5
import tesselcache as tc  # noqa: E402
import tesselcache_blender as addon  # noqa: E402

PIECES, FRAMES = 5000, 100
bpy.ops.wm.read_factory_settings(use_empty=True)
addon.register()
scene = bpy.context.scene
scene.render.fps, scene.frame_start, scene.frame_end = 24, 1, FRAMES

rng = np.random.default_rng(3)
verts = np.array([(x, y, z) for x in (-.1, .1) for y in (-.1, .1) for z in (-.1, .1)], np.float32)
tris = np.array([[0, 1, 3], [0, 3, 2], [4, 6, 7], [4, 7, 5], [0, 4, 5], [0, 5, 1],
                 [2, 3, 7], [2, 7, 6], [0, 2, 6], [0, 6, 4], [1, 5, 7], [1, 7, 3]], np.int32)
frames = np.arange(1, FRAMES + 1)
start = rng.uniform(-20, 20, (PIECES, 3))
velocity = rng.uniform(-0.2, 0.2, (PIECES, 3))
spin = rng.uniform(0, 0.2, PIECES)
locations = start[:, None] + velocity[:, None] * frames[None, :, None]   # P x F x 3
angles = spin[:, None] * frames[None]                                     # P x F, about z


def record_cache(path):
    ts = tc.Scene()
    ts.frame_rate = 24
    tpf = ts.ticks_per_frame
    m = np.zeros((FRAMES, 4, 3), np.float32)
    m[:, 2, 2] = 1
    nodes = []
    for p in range(PIECES):
        c, s = np.cos(angles[p]), np.sin(angles[p])
        m[:, 0, 0], m[:, 0, 1], m[:, 1, 0], m[:, 1, 1] = c, s, -s, c
        m[:, 3] = locations[p]
        nodes.append(ts.add_mesh_node(f"Piece{p}", verts, tris, times=frames * tpf, transforms=m))
    rec = ts.create_cache_object()
    rec.params["nodes"] = nodes
    rec.params["recStart"], rec.params["recEnd"] = 1, FRAMES
    assert rec.record(fileName=path)


def keyed_objects():
    mesh = bpy.data.meshes.new("Piece")
    mesh.from_pydata(verts.tolist(), [], tris.tolist())
    made = []
    for p in range(PIECES):
        o = bpy.data.objects.new(f"Piece{p}", mesh)
        scene.collection.objects.link(o)
        o.rotation_mode = "QUATERNION"
        action = bpy.data.actions.new(o.name)
        o.animation_data_create().action = action
        q = np.stack([np.cos(angles[p] / 2), 0 * angles[p], 0 * angles[p], np.sin(angles[p] / 2)], 1)
        for path, values in (("location", locations[p]), ("rotation_quaternion", q)):
            for i in range(values.shape[1]):
                fc = action.fcurves.new(path, index=i)
                fc.keyframe_points.add(FRAMES)
                fc.keyframe_points.foreach_set("co", np.column_stack([frames, values[:, i]]).astype(np.float32).ravel())
                fc.update()
        made.append(o)
    return made


def step_time():
    best = []
    for _ in range(repetitions):
        scene.frame_set(FRAMES)
        t0 = time.perf_counter()
        for f in range(1, FRAMES + 1):
            scene.frame_set(f)
        best.append(time.perf_counter() - t0)
    return statistics.median(best)


with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "pieces.tsc")
    record_cache(path)
    bpy.ops.tesselcache.add_cache_object(filepath=path)
    cache_obj = bpy.context.object
    cache = step_time()
    bpy.data.objects.remove(cache_obj)
    keyed_objects()
    keyed = step_time()

print(f"100 frames, {PIECES} pieces, median of {repetitions}:")
print(f"  keyframed objects (floor) {keyed * 1e3:9.1f} ms")
print(f"  one cache object          {cache * 1e3:9.1f} ms")
print(f"  ratio                     {keyed / cache:9.1f}x (target >= 10x)")
