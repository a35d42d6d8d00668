"""What the cache object takes from Blender's animation rather than from one value: the
trigger light, placed over the whole frame range (the activation sweeps through time), and
an animated playback speed, whose curve the time mapping integrates.

Both are handed over only when they change, since either makes the cache object redo its
activation and time mapping."""

import bpy
import numpy as np
from mathutils import Euler, Matrix, Quaternion

from . import runtime

SPEED_PATH = "tesselcache.params.playSpeed"
# Sub-steps per frame of the speed integration, by playSpeedSteps.
_SPEED_STEPS = (1, 2, 4, 8)


def _fcurve(idblock, path, index=0):
    ad = getattr(idblock, "animation_data", None)
    if ad is None or ad.action is None:
        return None
    return ad.action.fcurves.find(path, index=index)


def keyed(obj, name):
    """Whether the parameter name has an fcurve: its keys, not its value, reach the module."""
    return name == "playSpeed" and _fcurve(obj, SPEED_PATH) is not None


def _rows(m):
    m = np.array(m, np.float64)
    return np.vstack([m[:3, 0], m[:3, 1], m[:3, 2], m[:3, 3]]).astype(np.float32)


def _channel(obj, path, count, frame):
    values = list(getattr(obj, path))
    for i in range(count):
        fc = _fcurve(obj, path, i)
        if fc is not None:
            values[i] = fc.evaluate(frame)
    return values


def object_matrices(obj, frames):
    """obj's world matrix at frames, from its own location, rotation and scale curves, read
    without moving the scene's frame (the handlers run inside a frame change); its parent is
    taken where it is now."""
    # From the parent, not from matrix_world, which is stale until the depsgraph runs.
    above = obj.parent.matrix_world @ obj.matrix_parent_inverse if obj.parent else Matrix.Identity(4)
    out = np.empty((len(frames), 4, 3), np.float32)
    for k, f in enumerate(frames):
        loc = _channel(obj, "location", 3, f)
        scale = _channel(obj, "scale", 3, f)
        if obj.rotation_mode == "QUATERNION":
            rot = Quaternion(_channel(obj, "rotation_quaternion", 4, f)).normalized()
        elif obj.rotation_mode == "AXIS_ANGLE":
            a = _channel(obj, "rotation_axis_angle", 4, f)
            rot = Quaternion(a[1:], a[0])
        else:
            rot = Euler(_channel(obj, "rotation_euler", 3, f), obj.rotation_mode).to_quaternion()
        out[k] = _rows(above @ Matrix.LocRotScale(loc, rot, scale))
    return out


def light_radius(light):
    """How far the light reaches: Blender's custom distance of the light."""
    return float(light.data.cutoff_distance)


def _frames(scene):
    return np.arange(scene.frame_start, max(scene.frame_end, scene.frame_start) + 1, dtype=np.float64)


def _sync_light(obj, co, done, scene):
    light = obj.tesselcache.trigger_light
    ts = runtime.module_scene(scene)
    if light is None or light.type != "LIGHT" or light.data.type != "POINT":
        if done.get("light") is not None:
            co.params["triggerOmni"] = None
            _drop_light(ts, done)
        return
    frames = _frames(scene)
    matrices = object_matrices(light, frames)
    key = (light.name, light_radius(light), runtime.ticks_per_frame(scene), frames.tobytes(), matrices.tobytes())
    if done.get("light_key") == key and done.get("light") is not None and done["light"].alive:
        return
    times = np.array([runtime.tick(scene, f) for f in frames], np.int64)
    node = ts.add_omni_light_node(f"{light.name}_trigger", light_radius(light), times=times, transforms=matrices)
    co.params["triggerOmni"] = node
    _drop_light(ts, done)
    done["light"], done["light_key"] = node, key


def _drop_light(ts, done):
    node = done.pop("light", None)
    done.pop("light_key", None)
    if node is not None and node.alive:
        ts.delete_node(node)


def speed_keys(obj, scene):
    """The speed curve baked at every tick the time mapping samples it at, from the playback
    start to the end of the frame range: linear keys between them give the same sums."""
    fc = _fcurve(obj, SPEED_PATH)
    params = obj.tesselcache.params
    tpf = runtime.ticks_per_frame(scene)
    steps = _SPEED_STEPS[min(max(int(params.playSpeedSteps), 0), 3)]
    h = tpf if tpf <= steps else tpf // steps
    start = int(params.playStart) * tpf
    end = max(scene.frame_end * tpf, start) + tpf
    times = np.arange(start, end + 1, max(h, 1), dtype=np.int64)
    values = np.array([fc.evaluate(t / tpf) for t in times], np.float32)
    return times, values


def _sync_speed(obj, co, done, scene):
    if not keyed(obj, "playSpeed"):
        if done.pop("speed_key", None) is not None:
            co.set_param_keys("playSpeed", np.zeros(0, np.int64), np.zeros(0, np.float32))
            co.params["playSpeed"] = float(obj.tesselcache.params.playSpeed)
        return
    key = _curve_key(obj, scene)
    if done.get("speed_key") != key:
        co.set_param_keys("playSpeed", *speed_keys(obj, scene))
        done["speed_key"] = key


def _curve_key(obj, scene):
    """What the baked speed keys depend on, cheaper to take than the bake itself (which
    evaluates the curve up to eight times a frame). A curve with modifiers is baked every
    time: their settings are too many to follow."""
    fc = _fcurve(obj, SPEED_PATH)
    if len(fc.modifiers):
        return object()
    params = obj.tesselcache.params
    keys = tuple((k.co[:], k.handle_left[:], k.handle_right[:], k.interpolation, k.easing) for k in fc.keyframe_points)
    return (keys, fc.extrapolation, fc.mute, int(params.playStart), int(params.playSpeedSteps), scene.frame_start,
            scene.frame_end, runtime.ticks_per_frame(scene))


def sync(obj, co, done):
    """Hands co the animated inputs of obj that changed since the last call; done keeps
    what was handed over."""
    scene = bpy.context.scene
    _sync_light(obj, co, done, scene)
    _sync_speed(obj, co, done, scene)
