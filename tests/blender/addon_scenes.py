# Runs inside Blender with the add-on: builds a scene, records, plays, explodes, saves and
# reloads, and fails (exit 1) on the first mismatch.
#   blender -b --factory-startup --python-exit-code 1 --python addon_scenes.py -- \
#       ADDON_DIR WORK rigid|reload|deform|animated
import os
import sys

import bpy
import numpy as np
from mathutils import Matrix, Quaternion

addon_dir, work, mode = sys.argv[sys.argv.index("--") + 1:]
sys.path.insert(0, addon_dir)
import tesselcache as tc  # noqa: E402
import tesselcache_blender as addon  # noqa: E402
from tesselcache_blender import explode, playback, record, runtime  # noqa: E402

bpy.ops.wm.read_factory_settings(use_empty=True)
addon.register()  # once per process

TOLERANCE = 1e-5
FRAMES = range(1, 101)


def fail(text):
    raise SystemExit(f"{mode}: {text}")


def rows(m):
    return record.rows(m).astype(np.float64)


def world_vertices(obj, depsgraph):
    ev = obj.evaluated_get(depsgraph)
    mesh = ev.to_mesh()
    v = np.empty(len(mesh.vertices) * 3, np.float32)
    mesh.vertices.foreach_get("co", v)
    ev.to_mesh_clear()
    m = np.array(ev.matrix_world, np.float64)
    v = v.reshape(-1, 3).astype(np.float64)
    return v @ m[:3, :3].T + m[:3, 3]


def played_vertices(cache_obj):
    v = np.empty(len(cache_obj.data.vertices) * 3, np.float32)
    cache_obj.data.vertices.foreach_get("co", v)
    return v.reshape(-1, 3).astype(np.float64)


def add_cache(path):
    before = set(bpy.data.objects)
    if bpy.ops.tesselcache.add_cache_object(filepath=path) != {"FINISHED"}:
        fail("add_cache_object failed")
    (obj,) = set(bpy.data.objects) - before
    return obj


def expected_played(obj, pieces, depsgraph):
    """The pieces' evaluated world vertices, in element order, of the elements the played
    mesh holds."""
    built = runtime.player(obj).build_mesh(runtime.current_tick(bpy.context.scene))
    parts = [world_vertices(p, depsgraph) for p, removed in zip(pieces, built.element_removed) if not removed]
    return np.concatenate(parts) if parts else np.zeros((0, 3))


def check_playback(obj, pieces, size, tolerance):
    scene = bpy.context.scene
    worst = 0.0
    for f in FRAMES:
        scene.frame_set(f)
        depsgraph = bpy.context.evaluated_depsgraph_get()
        want, got = expected_played(obj, pieces, depsgraph), played_vertices(obj)
        if want.shape != got.shape:
            fail(f"frame {f}: {len(got)} played vertices, the pieces have {len(want)}")
        d = float(np.abs(want - got).max()) / size if len(got) else 0.0
        worst = max(worst, d)
        if d > tolerance:
            fail(f"frame {f}: played vertices off by {d:.3g} of the scene size")
    return worst


# The rigid-body wall -------------------------------------------------------------------

def build_wall():
    scene = bpy.context.scene
    scene.render.fps, scene.frame_start, scene.frame_end = 24, 1, 100
    bpy.ops.mesh.primitive_plane_add(size=40, location=(0, 0, 0))
    ground = bpy.context.object
    ground.name = "Ground"
    bpy.ops.rigidbody.object_add(type="PASSIVE")
    cube = bpy.data.meshes.new("Brick")
    s = 0.5
    cube.from_pydata([(x * s, y * s, z * s) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)], [],
                     [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)])
    bricks = []
    for row in range(20):
        for col in range(25):
            b = bpy.data.objects.new(f"Brick{row:02d}_{col:02d}", cube)
            scene.collection.objects.link(b)
            # Every seventh brick is stretched; the rest are plain unit cubes.
            b.scale = (1.6, 0.9, 0.7) if (row * 25 + col) % 7 == 0 else (1, 1, 1)
            b.location = (col * 1.7 - 21, 0, 0.5 + row * 1.02)
            bricks.append(b)
    for b in bricks[:12]:  # some bricks leave the render halfway
        b.hide_render = False
        b.keyframe_insert("hide_render", frame=1)
        b.hide_render = True
        b.keyframe_insert("hide_render", frame=50)
    bpy.ops.mesh.primitive_uv_sphere_add(radius=2.5, location=(0, -12, 5), segments=16, ring_count=8)
    ball = bpy.context.object
    ball.name = "Ball"
    bpy.ops.object.select_all(action="DESELECT")
    for b in bricks:
        b.select_set(True)
    bpy.context.view_layer.objects.active = bricks[0]
    bpy.ops.rigidbody.objects_add(type="ACTIVE")
    ball.select_set(True)
    bpy.context.view_layer.objects.active = ball
    bpy.ops.rigidbody.object_add(type="ACTIVE")
    ball.rigid_body.kinematic = True
    ball.rigid_body.mass = 50
    ball.keyframe_insert("location", frame=1)
    ball.location = (0, 12, 5)
    ball.keyframe_insert("location", frame=30)
    world = scene.rigidbody_world
    world.point_cache.frame_start, world.point_cache.frame_end = 1, 100
    bpy.ops.ptcache.bake_all(bake=True)
    return [ground, *bricks, ball]


def check_transforms(path, pieces, size):
    cache = tc.Cache(path)
    if cache.cacheNumSamples != len(FRAMES) or list(cache.names) != [p.name for p in pieces]:
        fail(f"the cache holds {cache.cacheNumSamples} samples of {cache.names[:3]}...")
    transforms, shown = cache.transforms().astype(np.float64), cache.visibility()
    scene = bpy.context.scene
    worst = 0.0
    for k, f in enumerate(FRAMES):
        scene.frame_set(f)
        for n, p in enumerate(pieces):
            d = float(np.abs(transforms[k, n] - rows(p.matrix_world)).max()) / size
            worst = max(worst, d)
            if d > TOLERANCE:
                fail(f"frame {f} {p.name}: the cache's transform is off by {d:.3g}")
            if bool(shown[k, n]) == p.hide_render:
                fail(f"frame {f} {p.name}: the cache's visibility is {bool(shown[k, n])}")
    if shown.all():
        fail("no piece was ever hidden")
    return worst


def fcurve_value(obj, path, index, frame):
    """The keyed value at frame; a property without keys holds its own value."""
    fc = obj.animation_data.action.fcurves.find(path, index=index)
    if fc is None:
        v = getattr(obj, path)
        return v[index] if hasattr(v, "__len__") else v
    return fc.evaluate(frame)


def check_explode(obj, made, elements, size, threshold):
    """The exploded objects (made for elements, numbered from 1) follow the playback:
    exactly (keys at every frame) or within the threshold (reduced), and their visibility
    keys give the played visibility."""
    scene = bpy.context.scene
    co = runtime.player(obj)
    if len(made) != len(elements):
        fail(f"explode made {len(made)} objects for {len(elements)} elements")
    worst, hidden = 0.0, 0
    for f in FRAMES:
        scene.frame_set(f)
        transforms, visible = co.element_transforms(runtime.current_tick(scene))
        for m, element in zip(made, elements):
            n, name = element - 1, m.name
            hidden += not visible[n]
            if bool(fcurve_value(m, "hide_render", 0, f)) == bool(visible[n]) or \
                    bool(fcurve_value(m, "hide_viewport", 0, f)) == bool(visible[n]):
                fail(f"frame {f} {name}: visibility keys say {not visible[n]} hidden")
            loc = Matrix.Translation([fcurve_value(m, "location", i, f) for i in range(3)])
            q = [fcurve_value(m, "rotation_quaternion", i, f) for i in range(4)]
            sc = [fcurve_value(m, "scale", i, f) for i in range(3)]
            world = Matrix.LocRotScale(loc.to_translation(), Quaternion(q).normalized(), sc)
            want = transforms[n].astype(np.float64)
            got = rows(world)
            if threshold == 0.0:
                d = float(np.abs(want - got).max()) / size
                if visible[n] and not m.hide_viewport:
                    d = max(d, float(np.abs(want - rows(m.matrix_world)).max()) / size)
                worst = max(worst, d)
                if d > TOLERANCE:
                    fail(f"frame {f} {name}: exploded transform off by {d:.3g}")
            else:
                d = reduced_gap(want, got)
                worst = max(worst, d)
                if d > threshold + 1e-6:
                    fail(f"frame {f} {name}: reduced keys off by {d:.3g}, threshold {threshold}")
    if not hidden and threshold == 0.0:
        fail("no exploded element was ever hidden")
    return worst


def reduced_gap(want, got):
    """The key reduction's own measures: distance of positions, angle of rotations, distance
    of the stretch factors."""
    def split(r):
        m = Matrix([list(r[0]) + [0], list(r[1]) + [0], list(r[2]) + [0], list(r[3]) + [1]]).transposed()
        return m.decompose()
    (lw, rw, sw), (lg, rg, sg) = split(want), split(got)
    turn = rw.rotation_difference(rg).angle  # q and -q are one rotation
    gaps = ((lw - lg).length, min(turn, 2 * np.pi - turn), (sw - sg).length)
    return max(gaps)


def rigid():
    pieces = build_wall()
    size = 40.0
    path = os.path.join(work, "wall.tsc")
    r = bpy.ops.tesselcache.record(filepath=path, selected_only=False, frame_start=1, frame_end=100)
    if r != {"FINISHED"}:
        fail("recording failed")
    print(f"transforms match within {check_transforms(path, pieces, size):.2e}")
    obj = add_cache(path)
    builds = runtime.stats["topology_builds"]
    print(f"playback matches within {check_playback(obj, pieces, size, TOLERANCE):.2e}")
    # Positions only, except where the hidden bricks leave the mesh (frame 50) and the
    # first frame after the jump back to the start.
    if runtime.stats["topology_builds"] - builds > 3:
        fail(f"{runtime.stats['topology_builds'] - builds} topology builds in 100 frames")

    bpy.context.view_layer.objects.active = obj
    made = explode.explode(bpy.context, obj, "OBJECTS", False, False, 0.02, 1, 100)
    every = list(range(1, len(pieces) + 1))
    print(f"explode without reduction matches within {check_explode(obj, made, every, size, 0.0):.2e}")
    co = runtime.player(obj)
    # The pieces that move most, so that the reduction has curves to thin.
    moves = tc.Cache(path).transforms()
    travel = np.abs(moves[-1, :, 3] - moves[0, :, 3]).sum(axis=1)
    chosen = sorted(int(i) + 1 for i in np.argsort(travel)[-40:])
    co.setElementSelection(indices=chosen)
    reduced = explode.explode(bpy.context, obj, "BOXES", True, True, 0.02, 1, 100)
    curves = [m.animation_data.action.fcurves.find("location", index=0) for m in reduced]
    keys = sum(len(c.keyframe_points) for c in curves if c is not None)
    if keys >= len(reduced) * len(FRAMES):
        fail("the key reduction removed no key")
    print(f"reduced explode ({keys} location keys) within {check_explode(obj, reduced, chosen, size, 0.02):.3g}")
    empties = explode.explode(bpy.context, obj, "EMPTIES", True, True, 0.02, 1, 100)
    if not all(e.type == "EMPTY" for e in empties) or len(empties) != len(reduced):
        fail("explode to empties made other objects")
    for group in [c for c in bpy.data.collections if "Exploded" in c.name]:
        for o in list(group.objects):
            bpy.data.objects.remove(o)

    # Groups and a selection, saved with the file.
    bpy.ops.object.select_all(action="DESELECT")
    obj.select_set(True)
    bpy.context.view_layer.objects.active = obj
    co.setElementSelection(indices=range(2, 40))
    bpy.ops.tesselcache.group(action="ADD", group="Late")
    bpy.ops.tesselcache.group(action="MODE", group="Late", mode="delay")
    bpy.ops.tesselcache.group(action="DELAY", group="Late", value=12.0)
    obj.tesselcache.element_filter = "Brick19_*"
    bpy.ops.tesselcache.select_elements(action="SET")
    bpy.ops.tesselcache.group(action="ADD", group="Top")
    bpy.ops.tesselcache.group(action="MODE", group="Top", mode="delete")
    obj.tesselcache.params.playSpeed = 0.75
    played = []
    for f in FRAMES:
        bpy.context.scene.frame_set(f)
        played.append(played_vertices(obj).astype(np.float32))
    np.savez(os.path.join(work, "played.npz"), *played)
    with open(os.path.join(work, "groups.txt"), "w") as out:
        out.write(describe_groups(co))
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(work, "wall.blend"))


def describe_groups(co):
    lines = [f"selection {sorted(co.getElementSelection())}"]
    for name in ("Late", "Top"):
        lines.append(f"{name} {co.getGroupMode(name)} {co.getGroupDelay(name)} {sorted(co.getGroupElements(name))}")
    return "\n".join(lines)


def reload():
    bpy.ops.wm.open_mainfile(filepath=os.path.join(work, "wall.blend"))
    (obj,) = [o for o in bpy.data.objects if o.tesselcache.is_cache]
    co = runtime.player(obj)
    with open(os.path.join(work, "groups.txt")) as f:
        saved = f.read()
    if describe_groups(co) != saved:
        fail(f"groups after reload:\n{describe_groups(co)}\nsaved:\n{saved}")
    if abs(obj.tesselcache.params.playSpeed - 0.75) > 1e-6:
        fail("the playback speed did not reload")
    played = np.load(os.path.join(work, "played.npz"))
    for k, f in enumerate(FRAMES):
        bpy.context.scene.frame_set(f)
        if not np.array_equal(played[f"arr_{k}"], played_vertices(obj).astype(np.float32)):
            fail(f"frame {f} plays otherwise after reloading")
    # Undo: Blender puts back the object's data without update calls (a background Blender
    # has no undo stack, so the test puts it back the same way), then the handler runs.
    props = obj.tesselcache
    kept = props.state, props.element_frames
    props.params.playSpeed = 2.0
    obj.select_set(True)
    bpy.context.view_layer.objects.active = obj
    bpy.ops.tesselcache.group(action="DELETE", group="Late")
    if co.params["playSpeed"] != 2.0 or props.state == kept[0]:
        fail("the edits did not reach the cache object and its stored state")
    props.params["playSpeed"] = 0.75
    props["state"], props["element_frames"] = kept
    playback.on_undo()
    if abs(co.params["playSpeed"] - 0.75) > 1e-6 or describe_groups(co) != saved:
        fail(f"undo left speed {co.params['playSpeed']} and groups\n{describe_groups(co)}")
    print("reloaded: same groups, same playback; undo restores parameters and groups")


# Deformation -------------------------------------------------------------------------

def build_deformers():
    scene = bpy.context.scene
    scene.render.fps, scene.frame_start, scene.frame_end = 24, 1, 100
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=8, y_subdivisions=8, size=2, location=(-3, 0, 0))
    keyed = bpy.context.object
    keyed.name = "ShapeKeyed"
    keyed.shape_key_add(name="Basis")
    bump = keyed.shape_key_add(name="Bump")
    for i, v in enumerate(bump.data):
        v.co.z += 0.5 * np.sin(v.co.x * 2) * np.cos(v.co.y * 2)
    bump.value = 0.0
    bump.keyframe_insert("value", frame=1)
    bump.value = 1.0
    bump.keyframe_insert("value", frame=60)
    bpy.ops.mesh.primitive_cylinder_add(vertices=12, depth=4, radius=0.3, location=(3, 0, 2))
    arm_mesh = bpy.context.object
    arm_mesh.name = "Skinned"
    bpy.ops.object.mode_set(mode="OBJECT")
    bpy.ops.object.armature_add(location=(3, 0, 0))
    rig = bpy.context.object
    bpy.ops.object.mode_set(mode="EDIT")
    root = rig.data.edit_bones[0]
    root.head, root.tail = (0, 0, 0), (0, 0, 2)
    tip = rig.data.edit_bones.new("Tip")
    tip.head, tip.tail, tip.parent = (0, 0, 2), (0, 0, 4), root
    bpy.ops.object.mode_set(mode="OBJECT")
    arm_mesh.select_set(True)
    rig.select_set(True)
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.parent_set(type="ARMATURE_AUTO")
    pose = rig.pose.bones["Tip"]
    pose.rotation_mode = "XYZ"
    pose.keyframe_insert("rotation_euler", frame=1)
    pose.rotation_euler = (1.2, 0, 0)
    pose.keyframe_insert("rotation_euler", frame=80)
    return [keyed, arm_mesh]


def deform():
    pieces = build_deformers()
    size = 4.0
    context = bpy.context
    ok, warnings = record.record(context, pieces, os.path.join(work, "deform.tsc"), 1, 100, 1.0, "AUTO", False, True)
    if not ok or warnings:
        fail(f"recording with deformation: {ok}, {warnings}")
    if tc.Cache(os.path.join(work, "deform.tsc")).deform_index["keyCount"] < 2:
        fail("no deformation keys were written")
    obj = add_cache(os.path.join(work, "deform.tsc"))
    # Thinning drops frames within 1e-4 of the line between their neighbours.
    print(f"deformation plays within {check_playback(obj, pieces, size, 1e-4 / size * 4):.2e} of the scene size")
    bpy.data.objects.remove(obj)
    for p in pieces:
        p.select_set(True)
    r = bpy.ops.tesselcache.record(filepath=os.path.join(work, "rigid.tsc"), selected_only=True, frame_start=1,
                                   frame_end=100, deform="OFF")
    ok, warnings = record.record(context, pieces, os.path.join(work, "rigid2.tsc"), 1, 100, 1.0, "OFF", False, True)
    if r != {"FINISHED"} or sorted(w.split()[0] for w in warnings) != ["ShapeKeyed", "Skinned"]:
        fail(f"deformation off: {r}, warnings {warnings}")
    print("deformation off warns for both deforming objects")


# Animated inputs: the trigger light, an animated speed, the explode source ----------------

ANIM_FRAMES = range(1, 41)


def build_grid():
    """5 x 5 cubes 2 apart, each rising at its own rate over frames 1..40."""
    scene = bpy.context.scene
    scene.render.fps, scene.frame_start, scene.frame_end = 24, 1, 40
    cube = bpy.data.meshes.new("Cube")
    cube.from_pydata([(x * 0.4, y * 0.4, z * 0.4) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)], [],
                     [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)])
    pieces = []
    for i in range(5):
        for j in range(5):
            p = bpy.data.objects.new(f"Cube{i}{j}", cube)
            scene.collection.objects.link(p)
            p.location = (2.0 * i - 4, 2.0 * j - 4, 0)
            p.keyframe_insert("location", frame=1)
            p.location.z = 1.0 + i + 2 * j
            p.keyframe_insert("location", frame=40)
            pieces.append(p)
    return pieces


def moving_light():
    """A point light crossing the middle row of cubes in x, reaching 1.5."""
    data = bpy.data.lights.new("Trigger", type="POINT")
    data.cutoff_distance = 1.5
    light = bpy.data.objects.new("Trigger", data)
    bpy.context.scene.collection.objects.link(light)
    light.location = (-6, 0, 0)
    light.keyframe_insert("location", frame=1)
    light.location = (6, 0, 0)
    light.keyframe_insert("location", frame=40)
    return light


def reference(path, obj):
    """A cache object of the module's own, playing the same file from the same start."""
    ref = runtime.module_scene(bpy.context.scene).create_cache_object(path, name="Reference")
    ref.params["playStart"] = runtime.player(obj).params["playStart"]
    return ref


def same_play(obj, ref, what):
    """Blender's played mesh equals the reference's at every frame; answers how many frames
    the reference differs from the cache playing without the animated input."""
    scene = bpy.context.scene
    for f in ANIM_FRAMES:
        scene.frame_set(f)
        want = ref.build_mesh(runtime.current_tick(scene)).vertices.astype(np.float64)
        got = played_vertices(obj)
        if want.shape != got.shape or float(np.abs(want - got).max()) > 1e-5:
            fail(f"{what}, frame {f}: Blender plays otherwise than the module with the same input")


def animated():
    build_grid()
    path = os.path.join(work, "grid.tsc")
    if bpy.ops.tesselcache.record(filepath=path, selected_only=False, frame_start=1, frame_end=40) != {"FINISHED"}:
        fail("recording failed")
    scene, ts = bpy.context.scene, runtime.module_scene(bpy.context.scene)

    # The trigger light: against a module light placed by Blender's own evaluation.
    light = moving_light()
    obj = add_cache(path)
    obj.tesselcache.params.triggerMode = "2"
    obj.tesselcache.trigger_light = light
    frames = list(ANIM_FRAMES)
    placed = []
    for f in frames:
        scene.frame_set(f)
        placed.append(rows(light.matrix_world).astype(np.float32))
    ref = reference(path, obj)
    ref.params["triggerMode"] = 2
    ref.params["triggerOmni"] = ts.add_omni_light_node(
        "DirectLight", 1.5, times=np.array([runtime.tick(scene, f) for f in frames], np.int64),
        transforms=np.array(placed))
    same_play(obj, ref, "trigger light")
    scene.frame_set(40)
    removed = runtime.player(obj).build_mesh(runtime.current_tick(scene))
    always = reference(path, obj).build_mesh(runtime.current_tick(scene))
    if np.allclose(removed.vertices, always.vertices) or np.allclose(removed.vertices, ref.build_mesh(0).vertices):
        fail("the trigger light activated all elements or none")
    # Moving the light's keys moves the activation.
    light.animation_data.action.fcurves.find("location", index=1).keyframe_points[0].co.y = 40.0
    light.animation_data.action.fcurves.find("location", index=1).update()
    scene.frame_set(39)
    scene.frame_set(40)
    if np.allclose(played_vertices(obj), removed.vertices):
        fail("an edited light path left the activation as it was")
    print("the trigger light activates the elements as the module's own light does")

    # An animated speed: against the same keys given to the module directly.
    fast = add_cache(path)
    params = fast.tesselcache.params
    for frame, speed in ((1, 0.5), (30, 2.0)):
        params.playSpeed = speed
        fast.keyframe_insert("tesselcache.params.playSpeed", frame=frame)
    fc = fast.animation_data.action.fcurves.find("tesselcache.params.playSpeed")
    for k in fc.keyframe_points:
        k.interpolation = "LINEAR"
    ref = reference(path, fast)
    ref.set_param_keys("playSpeed", np.array([runtime.tick(scene, 1), runtime.tick(scene, 30)]), np.array([0.5, 2.0]))
    same_play(fast, ref, "animated speed")
    # Halfway, before the cache ends: the integrated speed is past where its first value gets.
    scene.frame_set(20)
    steady = reference(path, fast)
    steady.params["playSpeed"] = 0.5
    if np.allclose(played_vertices(fast), steady.build_mesh(runtime.current_tick(scene)).vertices, atol=1e-5):
        fail("the animated speed played as its first value")
    fast.animation_data.action.fcurves.remove(fc)
    fast.tesselcache.params.playSpeed = 0.5
    scene.frame_set(19)
    scene.frame_set(20)
    if not np.allclose(played_vertices(fast), steady.build_mesh(runtime.current_tick(scene)).vertices, atol=1e-5):
        fail("without its curve the speed did not go back to its value")
    print("an animated speed plays as the same keys set through the module")

    # The explode source: every exploded object shares its data and is placed by its matrix.
    source = bpy.data.objects.new("Source", bpy.data.meshes.new("SourceMesh"))
    scene.collection.objects.link(source)
    source.rotation_euler = (0, 0, 0.5)
    source.location = (0, 0, 0)
    source.keyframe_insert("location", frame=1)
    source.location = (3, 0, 0)
    source.keyframe_insert("location", frame=40)
    obj.tesselcache.explode_source = source
    made = explode.explode(bpy.context, obj, "CUSTOM", False, False, 0.0, 1, 40)
    # The module's own explode with a source node placed by Blender's evaluation.
    placed = []
    for f in frames:
        scene.frame_set(f)
        placed.append(rows(source.matrix_world).astype(np.float32))
    direct = ts.add_mesh_node("DirectSource", np.zeros((0, 3)), np.zeros((0, 3)),
                              times=np.array([runtime.tick(scene, f) for f in frames], np.int64),
                              transforms=np.array(placed))
    co = runtime.player(obj)
    co.params["explodeTo"], co.params["explodeToNode"] = 3, direct
    nodes = co.explode((runtime.tick(scene, 1), runtime.tick(scene, 40)), runtime.ticks_per_frame(scene),
                       reduceKeys=False)
    if len(nodes) != len(made) or any(m.data != source.data for m in made):
        fail("explode to the source made other objects than the source's instances")
    moved = False
    for f in (1, 20, 40):
        scene.frame_set(f)
        for node, m in zip(nodes, made):
            want = node.transform(runtime.current_tick(scene)).astype(np.float64)
            d = float(np.abs(rows(m.matrix_world) - want).max())
            if d > 1e-4:
                fail(f"frame {f} {m.name}: placed {d:.3g} off the module's explode with the same source")
            moved = moved or f == 40 and abs(want[3, 0] - node.transform(runtime.tick(scene, 1))[3, 0]) > 2
    if not moved:
        fail("the source's motion did not reach the exploded objects")
    print("explode to the source object places its instances by the source's matrix")


{"rigid": rigid, "reload": reload, "deform": deform, "animated": animated}[mode]()
