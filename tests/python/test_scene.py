"""Scenes: defaults, time settings, nodes, scene files, glTF import, parameters; cache files
that fail."""

import base64
import json
import os
import struct

import numpy as np
import pytest

import tesselcache as tc
from conftest import TETRA, TETRA_FACES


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
    scene, obj, path, _ = recorded
    obj.addGroup(groupName="Kept")
    obj.setGroupElements("Kept", [2])
    # The data nodes' own classes are not in the scene file's directory: only the player goes.
    saved = tc.Scene()
    player = saved.create_cache_object(path=path, name="Player")
    player.addGroup(groupName="Kept")
    player.setGroupElements("Kept", [2])
    player.params["playStart"] = 7
    target = tmp_path / "shot.tss"
    saved.save(target)
    assert [p.name for p in tmp_path.iterdir()].count("shot.tss") == 1
    loaded = tc.Scene.load(target)
    again = loaded.node("Player").cache_object
    assert again.params["playStart"] == 7 and set(again.getGroupElements("Kept")) == {2}
    assert again.cacheNumNodes == 3


def test_scene_files_that_fail(tmp_path):
    bad = tmp_path / "bad.tss"
    bad.write_bytes(b"\x00" * 64)
    with pytest.raises(RuntimeError):
        tc.Scene.load(bad)
    with pytest.raises(RuntimeError):
        tc.Scene.load(tmp_path / "missing.tss")
    scene = tc.Scene()
    scene.add_mesh_node("Data", TETRA, TETRA_FACES)
    with pytest.raises(RuntimeError):  # a class the scene file cannot name
        scene.save(tmp_path / "data.tss")
    assert not any(p.name.startswith("data") for p in tmp_path.iterdir())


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
