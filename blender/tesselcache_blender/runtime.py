"""The module's side of the add-on: one tesselcache scene per Blender session, a cache
object in it for every Blender object that plays a cache, and the transfer of played
meshes into Blender meshes.

Blender frames map to ticks at the scene's frame rate: frame f is tick f * ticks_per_frame.
"""

import base64
import json

import bpy
import numpy as np

import tesselcache as tc

_scene = None
# uid -> [CacheObject, faces last given to Blender (None: topology to build), the animated
# inputs last handed over (see animation.py)]
_players = {}
_next_uid = [0]
# How many times a played mesh got a new topology (the rest were position updates).
stats = {"topology_builds": 0, "position_updates": 0}


def module_scene(blender_scene=None):
    """The session's tesselcache scene, at the frame rate of blender_scene."""
    global _scene
    if _scene is None:
        _scene = tc.Scene()
    if blender_scene is not None:
        fps = frame_rate(blender_scene)
        if _scene.frame_rate != fps:
            _scene.frame_rate = fps
        # The activation sweep runs to the end of the host's range: Blender's frame range.
        tpf = _scene.ticks_per_frame
        wanted = (blender_scene.frame_start * tpf, max(blender_scene.frame_end, blender_scene.frame_start) * tpf)
        if _scene.animation_range != wanted:
            _scene.animation_range = wanted
    return _scene


def frame_rate(blender_scene):
    r = blender_scene.render
    return max(1, round(r.fps / r.fps_base))


def ticks_per_frame(blender_scene):
    return module_scene(blender_scene).ticks_per_frame


def tick(blender_scene, frame):
    return int(round(frame * ticks_per_frame(blender_scene)))


def current_tick(blender_scene):
    return tick(blender_scene, blender_scene.frame_current + blender_scene.frame_subframe)


def reset():
    """Forgets every player (a new file is loaded)."""
    global _scene
    _players.clear()
    _scene = None


# Parameters --------------------------------------------------------------------------

def blender_value(entry, value):
    """A module parameter value as the Blender property of entry holds it."""
    kind = entry["type"]
    if entry["control"] in ("combo", "radio"):
        return str(int(value))
    if kind == "bool":
        return bool(value)
    if kind == "int":
        return int(value)
    if kind in ("float", "world"):
        return float(value)
    return value


def module_value(entry, value):
    kind = entry["type"]
    if entry["control"] in ("combo", "radio"):
        return int(value)
    if kind in ("bool", "int"):
        return int(value)
    if kind in ("float", "world"):
        return float(value)
    return bpy.path.abspath(value) if kind == "filename" else value


def _uid(props):
    if not props.uid:
        _next_uid[0] += 1
        props.uid = f"{id(props)}-{_next_uid[0]}"
    return props.uid


def player(obj, create=True):
    """The cache object playing for Blender object obj, made from its properties when new."""
    props = obj.tesselcache
    if not props.is_cache:
        return None
    entry = _players.get(props.uid)
    if entry is None:
        if not create:
            return None
        co = module_scene(bpy.context.scene).create_cache_object(name=obj.name)
        entry = [co, None, {}]
        _players[_uid(props)] = entry
        push_all(obj, co)
    return entry[0]


def push_param(obj, name):
    co = player(obj, create=False)
    if co is None:
        return
    from . import animation, properties
    if animation.keyed(obj, name):
        return  # its keys hold it
    entry = properties.ENTRIES[name]
    co.params[name] = module_value(entry, getattr(obj.tesselcache.params, name))
    forget_topology(obj)


def push_all(obj, co=None):
    """Everything Blender holds of the object into its cache object: parameters, then the
    selection and groups of the saved state, then the group frames."""
    co = co or player(obj)
    props = obj.tesselcache
    from . import animation, properties
    for name, entry in properties.ENTRIES.items():
        if not animation.keyed(obj, name):
            co.params[name] = module_value(entry, getattr(props.params, name))
    if props.state:
        co.load_state(base64.b64decode(props.state))
    else:
        co.deleteAllGroups()
        co.setElementSelection(indices=[])
    frames = json.loads(props.element_frames) if props.element_frames else []
    if len(frames) == len(co.element_frames):
        co.element_frames = [float(f) for f in frames]
    forget_topology(obj)


def store_state(obj):
    """The cache object's selection, groups and group frames into Blender's data, so that
    the .blend file and Blender's undo hold them."""
    co = player(obj)
    props = obj.tesselcache
    props.state = base64.b64encode(co.save_state()).decode("ascii")
    props.element_frames = json.dumps([float(f) for f in co.element_frames])


def forget_topology(obj):
    entry = _players.get(obj.tesselcache.uid)
    if entry is not None:
        entry[1] = None


# Meshes -------------------------------------------------------------------------------

def update_mesh(obj, t):
    """Gives obj's mesh the cache object's mesh at tick t: positions only while the faces
    stay the same, the whole topology when they change. Hidden faces are left out, since
    Blender draws hidden faces outside edit mode."""
    co = player(obj)
    entry = _players[obj.tesselcache.uid]
    from . import animation
    animation.sync(obj, co, entry[2])
    built = co.build_mesh(t)
    verts = built.vertices
    faces = built.faces[~built.hidden] if built.hidden.any() else built.faces
    mesh = obj.data
    previous = entry[1]
    if (previous is not None and len(mesh.vertices) == len(verts) and previous.shape == faces.shape
            and np.array_equal(previous, faces)):
        mesh.vertices.foreach_set("co", verts.ravel())
        # A tag, not update(): the depsgraph refreshes the mesh once, when it is drawn.
        mesh.update_tag()
        stats["position_updates"] += 1
        return False
    set_topology(mesh, verts, faces, built.material_ids[~built.hidden] if built.hidden.any() else built.material_ids)
    entry[1] = faces.copy()
    stats["topology_builds"] += 1
    return True


def set_topology(mesh, verts, faces, material_ids):
    mesh.clear_geometry()
    n, f = len(verts), len(faces)
    mesh.vertices.add(n)
    mesh.vertices.foreach_set("co", verts.ravel())
    mesh.loops.add(3 * f)
    mesh.loops.foreach_set("vertex_index", faces.astype(np.int32).ravel())
    mesh.polygons.add(f)
    mesh.polygons.foreach_set("loop_start", np.arange(0, 3 * f, 3, dtype=np.int32))
    mesh.polygons.foreach_set("loop_total", np.full(f, 3, np.int32))
    if f:
        ids = np.minimum(material_ids, max(len(mesh.materials) - 1, 0)).astype(np.int32)
        mesh.polygons.foreach_set("material_index", ids)
    mesh.update(calc_edges=True)


def cache_objects(blender_scene):
    return [o for o in blender_scene.objects if o.type == "MESH" and o.tesselcache.is_cache]


def play(blender_scene):
    t = current_tick(blender_scene)
    for obj in cache_objects(blender_scene):
        try:
            update_mesh(obj, t)
        except (RuntimeError, ValueError) as e:  # a cache that cannot play shows nothing
            obj.tesselcache.status = str(e)
