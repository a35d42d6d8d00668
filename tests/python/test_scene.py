"""Scenes: defaults, time settings, nodes, scene files, glTF import, parameters; cache files
that fail."""

import base64
import json
import os
import struct

import numpy as np
import pytest

import tesselcache as tc
from conftest import SAMPLES, TETRA, TETRA_FACES, TPF


def test_a_new_scene():
    scene = tc.Scene()
    assert (scene.frame_rate, scene.animation_range, scene.nodes) == (30, (0, 100 * 160), [])
    scene.frame_rate = 24
    scene.animation_range = (-200, 4000)
    assert (scene.frame_rate, scene.ticks_per_frame, scene.animation_range) == (24, 200, (-200, 4000))
    with pytest.raises(ValueError):
        scene.animation_range = (10, 0)
    with pytest.raises(ValueError):
        scene.frame_rate = 0


def test_nodes_by_name_and_deleted_nodes():
    scene = tc.Scene()
    a = scene.add_mesh_node("Box", TETRA, TETRA_FACES)
    b = scene.add_mesh_node("Box", TETRA, TETRA_FACES)
    assert (a.name, b.name) == ("Box", "Box001") and scene.node("Box001") == b
    with pytest.raises(KeyError):
        scene.node("nobody")
    scene.delete_node(a)
    assert scene.nodes == [b] and not a.alive
    with pytest.raises(RuntimeError, match="no longer in its scene"):
        a.transform()


def test_parameters_by_script_name(recorded, tmp_path):
    scene, obj, path, _ = recorded
    params = obj.params
    assert len(params) == len(params.keys()) and "playStart" in params
    assert params["fileName"] == str(path)
    params["playSpeed"] = 2
    assert params["playSpeed"] == 2.0
    params["nodes"] = [scene.node("Rigid"), scene.node("Wobbler")]
    assert [n.name for n in params["nodes"]] == ["Rigid", "Wobbler"]
    with pytest.raises(KeyError):
        params["noSuchParameter"]
    with pytest.raises(TypeError):
        params["recStart"] = 1.5
    other = tc.Scene()
    with pytest.raises(ValueError, match="another scene"):
        params["nodes"] = [other.add_mesh_node("X", TETRA, TETRA_FACES)]


def test_scene_file_round_trip(recorded, tmp_path):
    scene, obj, path, data = recorded
    obj.addGroup(groupName="Kept")
    obj.setGroupElements("Kept", [2])
    obj.params["playStart"] = 7
    obj.params["nodes"] = [scene.node("Rigid"), scene.node("Blinker"), scene.node("Wobbler")]  # emptied by record
    target = tmp_path / "shot.tss"
    scene.save(target)  # the data nodes, samples and all, beside the player
    assert [p.name for p in tmp_path.iterdir()].count("shot.tss") == 1
    loaded = tc.Scene.load(target)
    assert [n.name for n in loaded.nodes] == [n.name for n in scene.nodes]
    again = loaded.node("Player").cache_object
    assert again.params["playStart"] == 7 and set(again.getGroupElements("Kept")) == {2}
    assert again.cacheNumNodes == 3
    assert [n.name for n in again.params["nodes"]] == ["Rigid", "Blinker", "Wobbler"]
    # Every sample and the blend between two come back bit for bit.
    for name in ("Rigid", "Blinker", "Wobbler"):
        a, b = scene.node(name), loaded.node(name)
        for t in (0, 3 * TPF, 3 * TPF + 40, (SAMPLES - 1) * TPF):
            np.testing.assert_array_equal(a.transform(t), b.transform(t))
            np.testing.assert_array_equal(a.mesh(t).vertices, b.mesh(t).vertices)
            assert a.visibility(t) == b.visibility(t)
        np.testing.assert_array_equal(a.mesh(0).faces, b.mesh(0).faces)
        np.testing.assert_array_equal(a.mesh(0).material_ids, b.mesh(0).material_ids)
    # The loaded scene records the same cache.
    retake = tmp_path / "retake.tsc"
    assert again.record(fileName=str(retake)) is True
    np.testing.assert_array_equal(tc.Cache(retake).transforms(), tc.Cache(path).transforms())


def test_stored_samples_that_do_not_fit_are_refused(tmp_path):
    scene = tc.Scene()
    t = np.zeros((3, 4, 3), np.float32)
    t[:, 0, 0] = t[:, 1, 1] = t[:, 2, 2] = 1
    t[:, 3, 0] = [1.5, 2.5, 3.5]
    scene.add_mesh_node("Data", TETRA, TETRA_FACES, transforms=t, positions=np.repeat(TETRA[None], 3, 0))
    good = tmp_path / "good.tss"
    scene.save(good)
    raw = good.read_bytes()
    # The stored values are found by their bytes: the count of 36 rows, and the ticks 0, 160, 320.
    rows = raw.index(np.uint32(36).tobytes() + np.float32(1).tobytes())
    ticks = raw.index(np.array([3, 0, TPF, 2 * TPF], np.int32).tobytes())
    cases = {
        "rows": raw[:rows] + np.uint32(35).tobytes() + raw[rows + 4:],   # one row short of the ticks
        "count": raw[:rows] + np.uint32(0x7FFFFFFF).tobytes() + raw[rows + 4:],  # more than the file holds
        "order": raw[:ticks + 8] + np.int32(-5).tobytes() + raw[ticks + 12:],  # ticks out of order
    }
    for name, data in cases.items():
        bad = tmp_path / f"{name}.tss"
        bad.write_bytes(data)
        with pytest.raises(RuntimeError):
            tc.Scene.load(bad)
    assert tc.Scene.load(good).node("Data").transform(TPF)[3][0] == np.float32(2.5)


def test_parameter_edits_are_undo_steps(recorded):
    scene, obj, path, _ = recorded
    before = scene.undo_count
    obj.params["playSpeed"] = 2.5
    assert scene.undo_count == before + 1 and scene.undo_label == "Parameter Change"
    # recStart past recEnd moves recEnd with it; one undo puts both back.
    obj.params["recStart"] = 40
    assert obj.params["recEnd"] == 40
    obj.params["nodes"] = [scene.node("Rigid"), scene.node("Blinker")]
    obj.params["nodes"] = [scene.node("Wobbler")]
    assert scene.undo()
    assert [n.name for n in obj.params["nodes"]] == ["Rigid", "Blinker"]
    assert scene.undo() and obj.params["nodes"] == []
    assert scene.undo()
    assert (obj.params["recStart"], obj.params["recEnd"]) == (0, SAMPLES - 1)
    assert scene.undo()
    assert obj.params["playSpeed"] == 1.0
    assert scene.redo() and obj.params["playSpeed"] == 2.5
    # A refused value makes no step and leaves the list as it was.
    count = scene.undo_count
    other = tc.Scene()
    with pytest.raises(ValueError):
        obj.params["nodes"] = [scene.node("Rigid"), other.add_mesh_node("X", TETRA, TETRA_FACES)]
    assert scene.undo_count == count
    assert obj.params["nodes"] == []


def test_scene_files_that_fail(tmp_path):
    bad = tmp_path / "bad.tss"
    bad.write_bytes(b"\x00" * 64)
    with pytest.raises(RuntimeError):
        tc.Scene.load(bad)
    with pytest.raises(RuntimeError):
        tc.Scene.load(tmp_path / "missing.tss")


def tiny_gltf(path):
    """One triangle node moving along x over one second."""
    pos = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    idx = struct.pack("<3H", 0, 1, 2) + b"\0\0"
    times = struct.pack("<2f", 0, 1)
    moves = struct.pack("<6f", 0, 0, 0, 3, 0, 0)
    blob = pos + idx + times + moves
    doc = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "Tri", "mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode()}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                        {"buffer": 0, "byteOffset": 36, "byteLength": 6},
                        {"buffer": 0, "byteOffset": 44, "byteLength": 8},
                        {"buffer": 0, "byteOffset": 52, "byteLength": 24}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
            {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
            {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3"}],
        "animations": [{"channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}],
                        "samplers": [{"input": 2, "output": 3}]}],
    }
    path.write_text(json.dumps(doc))


def test_import_gltf_and_record_it(tmp_path):
    tiny_gltf(tmp_path / "tri.gltf")
    scene = tc.Scene()
    result = scene.import_gltf(tmp_path / "tri.gltf")
    assert [n.name for n in result["nodes"]] == ["Tri"] and result["animated"]
    tri = scene.node("Tri")
    np.testing.assert_allclose(tri.transform(2400)[3], [1.5, 0, 0], atol=1e-6)
    assert tri.mesh().faces.shape == (1, 3)
    obj = scene.create_cache_object()
    obj.params["nodes"] = [tri]
    obj.params["recEnd"] = 30
    assert obj.record(fileName=str(tmp_path / "tri"))
    np.testing.assert_allclose(tc.Cache(tmp_path / "tri.tsc").transforms()[30, 0, 3], [3, 0, 0], atol=1e-6)
    broken = tmp_path / "broken.gltf"
    broken.write_text("{")
    with pytest.raises(RuntimeError):
        scene.import_gltf(broken)
    assert len(scene.nodes) == 2


def test_cache_errors_carry_the_code_and_the_text(recorded, tmp_path):
    _, _, path, _ = recorded
    with pytest.raises(tc.CacheError) as e:
        tc.Cache(tmp_path / "missing.tsc")
    assert e.value.code == 1 and e.value.text and str(e.value).endswith(e.value.text)
    data = path.read_bytes()
    cases = {"garbage": b"TSCACHE" + b"\xff" * 300, "empty": b"", "cut": data[: len(data) // 2]}
    for name, payload in cases.items():
        f = tmp_path / f"{name}.tsc"
        f.write_bytes(payload)
        with pytest.raises(tc.CacheError) as e:
            tc.Cache(f)
        assert 1 <= e.value.code <= 6, name


def test_a_cache_cut_after_opening(recorded, tmp_path):
    _, _, path, _ = recorded
    copy = tmp_path / "copy.tsc"
    copy.write_bytes(path.read_bytes())
    cache = tc.Cache(copy)
    with open(copy, "r+b") as f:
        f.truncate(cache.transformDataOffset + 10)
    with pytest.raises(tc.CacheError) as e:
        cache.transforms()
    assert e.value.code == 3


def test_omni_light_nodes_trigger_and_refuse_bad_input(recorded):
    scene, obj, _, data = recorded
    light = scene.add_omni_light_node("Omni", 2.5, times=[0, 100], transforms=data.transforms["Rigid"][:2])
    np.testing.assert_allclose(light.transform(50), data.transforms["Rigid"][:2].mean(axis=0), atol=1e-6)
    obj.params["triggerOmni"] = light
    assert obj.params["triggerOmni"] == light
    assert light.mesh() is None
    count = len(scene.nodes)
    for kwargs, message in ((dict(radius=-1.0), "radius"), (dict(radius=float("nan")), "radius"),
                            (dict(transforms=np.zeros((0, 4, 3))), "at least one"),
                            (dict(transforms=np.zeros((2, 4, 4))), "transforms"),
                            (dict(transforms=np.zeros((2, 4, 3)), times=[5, 5]), "ascend"),
                            (dict(transforms=np.zeros((2, 4, 3)), times=[0]), "another sample count")):
        args = dict(name="Bad", radius=1.0)
        args.update(kwargs)
        with pytest.raises(ValueError, match=message):
            scene.add_omni_light_node(**args)
    assert len(scene.nodes) == count


def test_parameter_keys(recorded):
    scene, obj, _, _ = recorded
    obj.params["playSpeed"] = 3.0
    obj.set_param_keys("playSpeed", np.array([0, 1000]), np.array([1.0, 2.0]))
    for t, want in ((-50, 1.0), (500, 1.5), (4000, 2.0)):
        scene.time = t
        assert obj.params["playSpeed"] == pytest.approx(want)
    obj.set_param_keys("playSpeed", np.zeros(0, np.int64), np.zeros(0))
    assert obj.params["playSpeed"] == 3.0  # the constant is back
    for name, times, values, message in (("playStart", [0], [1.0], "takes no keys"),
                                         ("elementFrames", [0], [1.0], "takes no keys"),
                                         ("playSpeed", [0, 10], [1.0], "one length"),
                                         ("playSpeed", [10, 0], [1.0, 2.0], "ascend"),
                                         ("playSpeed", [0], [float("inf")], "finite")):
        with pytest.raises(ValueError, match=message):
            obj.set_param_keys(name, np.array(times), np.array(values))
