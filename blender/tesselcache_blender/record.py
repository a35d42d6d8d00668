"""Recording: Blender objects sampled over a frame range into data nodes of the module's
scene, then recorded through the cache object's own record, so the analysis, deformation
capture and thinning, the writer and the material library are the system's."""

import math
import os

import bpy
import numpy as np

import tesselcache as tc

from . import runtime

# Vertices that move less than this, relative to the object's size, are taken as still.
_STILL = 1e-6


def sample_frames(start, end, step):
    """Sample frames from start by step up to end, as (frame, subframe) pairs."""
    count = int(math.floor((end - start) / step + 1e-9)) + 1
    return [start + k * step for k in range(max(count, 1))]


def may_deform(obj):
    """Whether obj's evaluated mesh can differ from its own mesh."""
    return bool(obj.modifiers) or obj.data.shape_keys is not None or obj.data.animation_data is not None \
        or obj.find_armature() is not None


def mesh_arrays(mesh):
    """Vertices, triangles and their material indices of a Blender mesh."""
    mesh.calc_loop_triangles()
    verts = np.empty(len(mesh.vertices) * 3, np.float32)
    mesh.vertices.foreach_get("co", verts)
    tris = np.empty(len(mesh.loop_triangles) * 3, np.int32)
    mesh.loop_triangles.foreach_get("vertices", tris)
    mats = np.empty(len(mesh.loop_triangles), np.int32)
    mesh.loop_triangles.foreach_get("material_index", mats)
    return verts.reshape(-1, 3), tris.reshape(-1, 3), mats


def rows(matrix):
    """A Blender world matrix as the module's 4 x 3 rows: x, y, z axes, translation."""
    m = np.array(matrix, np.float64)
    return np.vstack([m[:3, 0], m[:3, 1], m[:3, 2], m[:3, 3]]).astype(np.float32)


class Sampler:
    """Everything the recording takes of the objects at every sample."""

    def __init__(self, context, objects, frames, deform):
        self.context, self.objects, self.frames, self.deform = context, objects, frames, deform
        n, s = len(objects), len(frames)
        self.transforms = np.zeros((n, s, 4, 3), np.float32)
        self.visibility = np.ones((n, s), np.float32)
        self.base = [None] * n
        self.positions = [None] * n
        self.topology_changed = [False] * n
        self.watch = [deform != "OFF" or may_deform(o) for o in objects]

    def run(self):
        scene = self.context.scene
        for k, frame in enumerate(self.frames):
            whole = math.floor(frame)
            scene.frame_set(int(whole), subframe=frame - whole)
            depsgraph = self.context.evaluated_depsgraph_get()
            for i, obj in enumerate(self.objects):
                self.take(i, k, obj, obj.evaluated_get(depsgraph))

    def take(self, i, k, obj, evaluated):
        self.transforms[i, k] = rows(evaluated.matrix_world)
        self.visibility[i, k] = 0.0 if obj.hide_render else 1.0
        if self.base[i] is not None and not self.watch[i]:
            return
        mesh = evaluated.to_mesh()
        try:
            verts, tris, mats = mesh_arrays(mesh)
        finally:
            evaluated.to_mesh_clear()
        if self.base[i] is None:
            self.base[i] = (verts, tris, mats)
            if self.watch[i]:
                self.positions[i] = np.repeat(verts[None], len(self.frames), 0)
            return
        if len(verts) != len(self.base[i][0]) or not np.array_equal(tris, self.base[i][1]):
            self.topology_changed[i] = True
            self.watch[i] = False
            self.positions[i] = None
            return
        self.positions[i][k] = verts

    def deforms(self, i):
        p = self.positions[i]
        if p is None:
            return False
        size = float(np.abs(p[0]).max()) if p[0].size else 0.0
        return bool(np.abs(p - p[0][None]).max() > _STILL * max(size, 1.0))


def record(context, objects, filepath, frame_start, frame_end, frame_step, deform, topology, materials,
           progress=None):
    """Records objects into filepath; answers (ok, warnings)."""
    scene = context.scene
    tpf = runtime.ticks_per_frame(scene)
    frames = sample_frames(frame_start, frame_end, frame_step)
    if abs(frame_step * tpf - round(frame_step * tpf)) > 1e-6:
        raise ValueError(f"a step of {frame_step} frames is not a whole number of ticks at {runtime.frame_rate(scene)} fps")
    keep = scene.frame_current, scene.frame_subframe
    sampler = Sampler(context, objects, frames, deform)
    try:
        sampler.run()
    finally:
        scene.frame_set(keep[0], subframe=keep[1])

    warnings = []
    ts = runtime.module_scene(scene)
    times = np.array([runtime.tick(scene, f) for f in frames], np.int64)
    nodes, any_deform = [], False
    for i, obj in enumerate(objects):
        verts, tris, mats = sampler.base[i]
        deforms = sampler.deforms(i)
        if sampler.topology_changed[i]:
            warnings.append(f"{obj.name}: its topology changes over the range; recorded with its first mesh")
        positions = None
        if deforms and deform == "OFF":
            warnings.append(f"{obj.name} deforms, but deformation is off: it plays as a rigid mesh")
        elif deforms or (deform == "ON" and sampler.positions[i] is not None):
            positions, any_deform = sampler.positions[i], True
        nodes.append(ts.add_mesh_node(obj.name, verts, tris, material_ids=mats if materials else None, times=times,
                                      transforms=sampler.transforms[i], visibility=sampler.visibility[i],
                                      positions=positions))
    recorder = ts.create_cache_object(name="TesselCacheRecorder")
    try:
        p = recorder.params
        p["nodes"] = nodes
        p["recStart"] = int(math.floor(frame_start))
        p["recEnd"] = int(math.ceil(frames[-1]))
        p["recStep"] = float(frame_step)
        p["pb_recWriteDeform"] = 1 if any_deform else 0
        p["pb_recWriteTopology"] = 1 if topology else 0
        p["recSaveMaterial"] = 1 if materials else 0
        path = os.path.abspath(bpy.path.abspath(filepath))
        ok = recorder.record(fileName=path, progress=progress)
    finally:
        ts.delete_node(recorder.node)
        for n in nodes:
            ts.delete_node(n)
    return ok, warnings


def _objects(context, selected_only):
    pool = context.selected_objects if selected_only else context.scene.objects
    return [o for o in pool if o.type == "MESH" and not o.tesselcache.is_cache]


class TESSELCACHE_OT_record(bpy.types.Operator):
    """Record the animation of mesh objects into a Tessel Cache file"""
    bl_idname = "tesselcache.record"
    bl_label = "Record Tessel Cache"
    bl_options = {"REGISTER"}

    filepath: bpy.props.StringProperty(subtype="FILE_PATH")
    selected_only: bpy.props.BoolProperty(name="Selected Only", default=True)
    frame_start: bpy.props.FloatProperty(name="Start", default=1.0)
    frame_end: bpy.props.FloatProperty(name="End", default=1.0)
    frame_step: bpy.props.FloatProperty(name="Step", default=1.0, min=1e-3)
    deform: bpy.props.EnumProperty(name="Deformation", default="AUTO", items=[
        ("AUTO", "Auto", "Deformation for the objects whose vertices move relative to the object"),
        ("ON", "On", "Deformation for every object"),
        ("OFF", "Off", "Rigid pieces only")])
    topology: bpy.props.BoolProperty(name="Topology", default=False)
    materials: bpy.props.BoolProperty(name="Materials", default=True, description="Save a material library")

    def invoke(self, context, event):
        context.window_manager.fileselect_add(self)
        return {"RUNNING_MODAL"}

    def execute(self, context):
        scene = context.scene
        given = self.properties.is_property_set
        start = self.frame_start if given("frame_start") else scene.frame_start
        end = self.frame_end if given("frame_end") else scene.frame_end
        objects = _objects(context, self.selected_only)
        if not objects:
            self.report({"ERROR"}, "No mesh objects to record")
            return {"CANCELLED"}
        if end < start:
            self.report({"ERROR"}, "The range ends before it starts")
            return {"CANCELLED"}
        wm = context.window_manager
        wm.progress_begin(0, 100)

        def progress(done, total, text):
            wm.progress_update(int(100 * done / max(total, 1)))

        try:
            ok, warnings = record(context, objects, self.filepath, start, end, self.frame_step, self.deform,
                                  self.topology, self.materials, progress)
        except (RuntimeError, ValueError, tc.CacheError) as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        finally:
            wm.progress_end()
        for w in warnings:
            self.report({"WARNING"}, w)
        if not ok:
            self.report({"ERROR"}, "Recording failed or was cancelled")
            return {"CANCELLED"}
        self.report({"INFO"}, f"Recorded {len(objects)} objects into {self.filepath}")
        return {"FINISHED"}


class TESSELCACHE_PT_record(bpy.types.Panel):
    bl_label = "Tessel Cache Record"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "scene"

    def draw(self, context):
        col = self.layout.column()
        col.label(text=f"{len(_objects(context, True))} selected mesh objects")
        # The cache's node list is this selection: there is no list of its own to fill.
        col.label(text="The selected mesh objects are the recorded nodes")
        op = col.operator(TESSELCACHE_OT_record.bl_idname, icon="REC")
        op.selected_only = True


CLASSES = (TESSELCACHE_OT_record, TESSELCACHE_PT_record)
