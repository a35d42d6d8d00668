"""Explode: the system's explode (and key reduction) makes keyed nodes in the module's
scene; each becomes a Blender object with the same curves: location and scale as Bezier
segments equal to their Hermite segments, rotation as quaternion keys, and visibility as
constant hide_render / hide_viewport keys."""

import math

import bpy
import numpy as np
from mathutils import Matrix

from . import animation, runtime

KINDS = {"OBJECTS": 0, "BOXES": 1, "EMPTIES": 2, "CUSTOM": 3}


def _fcurve(action, path, index, group):
    fc = action.fcurves.find(path, index=index)
    if fc is not None:
        action.fcurves.remove(fc)
    return action.fcurves.new(path, index=index, action_group=group)


def _set_keys(fc, frames, values, left=None, right=None, interpolation="BEZIER"):
    n = len(frames)
    kp = fc.keyframe_points
    kp.add(n)
    co = np.column_stack([frames, values]).astype(np.float32).ravel()
    kp.foreach_set("co", co)
    # Enum values do not go through foreach_set: key by key.
    for k in kp:
        k.interpolation = interpolation
    if left is not None:
        for k in kp:
            k.handle_left_type = k.handle_right_type = "FREE"
        kp.foreach_set("handle_left", left.astype(np.float32).ravel())
        kp.foreach_set("handle_right", right.astype(np.float32).ravel())
    fc.update()


def _hermite_handles(frames, values, out, into):
    """Bezier handles giving exactly the Hermite segments: a third of the way along in time,
    a third of the tangent along in value. The ends get flat handles."""
    n = len(frames)
    left = np.column_stack([frames, values]).astype(np.float64)
    right = left.copy()
    if n > 1:
        span = np.diff(frames)
        right[:-1, 0] = frames[:-1] + span / 3
        right[:-1, 1] = values[:-1] + out / 3
        left[1:, 0] = frames[1:] - span / 3
        left[1:, 1] = values[1:] - into / 3
    left[0, 0] -= 1.0 / 3
    right[-1, 0] += 1.0 / 3
    return left, right


def _point_track(action, path, track, tpf, group):
    if len(track["times"]) == 0:
        return False
    frames = track["times"].astype(np.float64) / tpf
    values = track["values"].astype(np.float64)
    for axis in range(3):
        left, right = _hermite_handles(frames, values[:, axis], track["tangent_out"][:, axis],
                                       track["tangent_in"][:, axis])
        _set_keys(_fcurve(action, path, axis, group), frames, values[:, axis], left, right)
    return True


def _quaternions(matrices):
    """Rotation keys as Blender quaternions, each on the side of its predecessor, so that
    Blender's blend of components takes the short way."""
    out, prev = [], None
    for m in matrices:
        q = Matrix(np.asarray(m, np.float64).T.tolist()).to_quaternion()
        if prev is not None and q.dot(prev) < 0:
            q.negate()
        out.append(q)
        prev = q
    return np.array([tuple(q) for q in out], np.float64)


def _rotation_track(action, node, track, tpf, group):
    """Quaternion keys; between two keys Bezier handles follow the system's curve, whose
    direction at each end is measured a little inside the segment."""
    times = track["times"]
    if len(times) == 0:
        return False
    frames = times.astype(np.float64) / tpf
    q = _quaternions(track["matrices"])
    n = len(times)
    left = np.zeros((n, 4, 2)); right = np.zeros((n, 4, 2))
    for i in range(n):
        left[i, :, 0], right[i, :, 0] = frames[i] - 1.0 / 3, frames[i] + 1.0 / 3
        left[i, :, 1] = right[i, :, 1] = q[i]
    for i in range(n - 1):
        span = int(times[i + 1] - times[i])
        h = max(1, span // 64)
        q_a = _rotation_at(node, int(times[i]) + h, q[i])
        q_b = _rotation_at(node, int(times[i + 1]) - h, q[i + 1])
        right[i, :, 0] = frames[i] + (frames[i + 1] - frames[i]) / 3
        right[i, :, 1] = q[i] + (q_a - q[i]) * (span / h) / 3
        left[i + 1, :, 0] = frames[i + 1] - (frames[i + 1] - frames[i]) / 3
        left[i + 1, :, 1] = q[i + 1] - (q[i + 1] - q_b) * (span / h) / 3
    for c in range(4):
        _set_keys(_fcurve(action, "rotation_quaternion", c, group), frames, q[:, c], left[:, c], right[:, c])
    return True


def _rotation_at(node, t, near):
    m = node.transform(t).astype(np.float64)
    q = Matrix(m[:3, :3].T.tolist()).to_quaternion()
    q = np.array(tuple(q))
    return -q if np.dot(q, near) < 0 else q


def _still(node, scene, frame):
    """Location, rotation and scale of node at frame."""
    r = node.transform(runtime.tick(scene, frame)).astype(np.float64)
    m = Matrix.Identity(4)
    for axis in range(4):
        for c in range(3):
            m[c][axis] = r[axis, c]
    return m.decompose()


def _visibility(action, track, tpf):
    if track is None or len(track["times"]) == 0:
        return
    frames = track["times"].astype(np.float64) / tpf
    hidden = (track["values"] <= 0).astype(np.float64)
    for path in ("hide_render", "hide_viewport"):
        _set_keys(_fcurve(action, path, 0, "Visibility"), frames, hidden, interpolation="CONSTANT")


def _blender_object(name, node, kind, t, source=None):
    if kind == "CUSTOM":
        return bpy.data.objects.new(name, source.data)  # instances of the source, as the nodes are
    if kind == "EMPTIES":
        obj = bpy.data.objects.new(name, None)
        obj.empty_display_type = "CUBE"
        return obj
    mesh = bpy.data.meshes.new(name)
    m = node.mesh(t)
    if m is not None:
        runtime.set_topology(mesh, m.vertices, m.faces, m.material_ids)
    return bpy.data.objects.new(name, mesh)


def _source_node(ts, source, scene, start, end):
    """A node of the module's scene for the source object: its mesh (none for an object
    without one) and its world matrix over the explode range, which places every node."""
    from . import record
    verts, tris = np.zeros((0, 3), np.float32), np.zeros((0, 3), np.int64)
    if source.type == "MESH":
        verts, tris, _ = record.mesh_arrays(source.data)
    frames = np.arange(math.floor(start), math.ceil(end) + 1, dtype=np.float64)
    times = np.array([runtime.tick(scene, f) for f in frames], np.int64)
    return ts.add_mesh_node(f"{source.name}_source", verts, tris, times=times,
                            transforms=animation.object_matrices(source, frames))


def explode(context, obj, kind, selected_only, reduce_keys, threshold, frame_start=None, frame_end=None, step=1.0):
    """Blender objects for the cache object's elements; answers them."""
    scene = context.scene
    tpf = runtime.ticks_per_frame(scene)
    co = runtime.player(obj)
    start = scene.frame_start if frame_start is None else frame_start
    end = scene.frame_end if frame_end is None else frame_end
    source = obj.tesselcache.explode_source
    if kind == "CUSTOM" and source is None:
        raise RuntimeError("explode to a custom object needs a source object")
    co.params["explodeTo"] = KINDS[kind]
    ts = runtime.module_scene(scene)
    source_node = _source_node(ts, source, scene, start, end) if kind == "CUSTOM" else None
    try:
        if source_node is not None:
            co.params["explodeToNode"] = source_node
        nodes = co.explode((runtime.tick(scene, start), runtime.tick(scene, end)), int(round(step * tpf)),
                       selectedOnly=selected_only, reduceKeys=reduce_keys, reduceStepSize=tpf,
                           reduceThresh=float(threshold))
    finally:
        if source_node is not None:
            co.params["explodeToNode"] = None
            ts.delete_node(source_node)
    if nodes is None or not nodes:
        raise RuntimeError("explode made no objects")
    collection = bpy.data.collections.new(f"{obj.name} Exploded")
    scene.collection.children.link(collection)
    made = []
    try:
        for node in nodes:
            keys = node.animation_keys()
            b = _blender_object(node.name, node, kind, runtime.tick(scene, start), source)
            collection.objects.link(b)
            b.rotation_mode = "QUATERNION"
            b.animation_data_create()
            action = bpy.data.actions.new(b.name + "Action")
            b.animation_data.action = action
            # A track left without keys holds its value throughout.
            loc, rot, scale = _still(node, scene, start)
            if not _point_track(action, "location", keys["position"], tpf, "Location"):
                b.location = loc
            if not _rotation_track(action, node, keys["rotation"], tpf, "Rotation"):
                b.rotation_quaternion = rot
            if not _point_track(action, "scale", keys["scale"], tpf, "Scale"):
                b.scale = scale
            _visibility(action, keys["visibility"], tpf)
            made.append(b)
    finally:
        for node in nodes:
            ts.delete_node(node)
    return made


class TESSELCACHE_OT_explode(bpy.types.Operator):
    """Explode the cache into keyframed Blender objects"""
    bl_idname = "tesselcache.explode"
    bl_label = "Explode to Objects"
    bl_options = {"REGISTER", "UNDO"}

    kind: bpy.props.EnumProperty(name="Kind", default="OBJECTS", items=[
        ("OBJECTS", "Objects", "Mesh objects with the elements' meshes"),
        ("BOXES", "Boxes", "Mesh objects with the elements' boxes"),
        ("EMPTIES", "Empties", "Empty objects"),
        ("CUSTOM", "Source Object", "Instances of the panel's explode source object, placed by its matrix")])
    selected_only: bpy.props.BoolProperty(name="Selected Only", default=False)
    reduce_keys: bpy.props.BoolProperty(name="Reduce Keys", default=True)
    threshold: bpy.props.FloatProperty(name="Threshold", default=0.02, min=0.0)

    @classmethod
    def poll(cls, context):
        return context.object is not None and context.object.tesselcache.is_cache

    def execute(self, context):
        try:
            made = explode(context, context.object, self.kind, self.selected_only, self.reduce_keys, self.threshold)
        except RuntimeError as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        self.report({"INFO"}, f"Exploded into {len(made)} objects")
        return {"FINISHED"}


CLASSES = (TESSELCACHE_OT_explode,)
