# Runs inside Blender: imports the base mesh, plays the point cache on it with a Mesh Cache
# modifier and writes the evaluated vertices of every frame as JSON.
#   blender -b --factory-startup --python-exit-code 1 --python blender_mesh_cache.py -- \
#       BASE.obj CACHE.pc2|.mdd FIRST LAST OUT.json
import json
import sys

import bpy

base, cache, first, last, out = sys.argv[sys.argv.index("--") + 1:]
first, last = int(first), int(last)

bpy.ops.wm.read_factory_settings(use_empty=True)
# Our coordinates as they are (Z up), and one object for the whole mesh.
bpy.ops.wm.obj_import(filepath=base, forward_axis="Y", up_axis="Z", import_vertex_groups=True,
                      validate_meshes=False)
objects = [o for o in bpy.context.scene.objects if o.type == "MESH"]
if len(objects) != 1:
    raise SystemExit(f"the base mesh imported as {len(objects)} objects")
obj = objects[0]
mod = obj.modifiers.new("tscache", "MESH_CACHE")
mod.cache_format = "PC2" if cache.lower().endswith(".pc2") else "MDD"
mod.filepath = cache
# The modifier reads sample k at frame k + frame_start; the header's first frame is not used.
mod.frame_start = first

scene = bpy.context.scene
frames = {}
for frame in range(first, last + 1):
    scene.frame_set(frame)
    evaluated = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
    mesh = evaluated.to_mesh()
    frames[str(frame)] = [list(v.co) for v in mesh.vertices]
    evaluated.to_mesh_clear()
groups = {g.index: g.name for g in obj.vertex_groups}
with open(out, "w") as f:
    json.dump({"frames": frames, "vertexGroups": groups}, f)
