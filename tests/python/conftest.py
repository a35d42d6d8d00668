"""Shared fixtures: a small scene built from numpy data and the cache recorded from it."""

import numpy as np
import pytest

import tesselcache as tc

TPF = 160  # ticks per frame at 30 fps
SAMPLES = 11

TETRA = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32)
TETRA_FACES = np.array([[0, 1, 2], [0, 1, 3], [0, 2, 3], [1, 2, 3]], np.int32)


def moving(offset):
    """Rotating about z and sliding along x: transforms no keyframe fit would give back exactly."""
    t = np.zeros((SAMPLES, 4, 3), np.float32)
    a = np.linspace(0.0, 1.7, SAMPLES)
    t[:, 0, 0], t[:, 0, 1] = np.cos(a), np.sin(a)
    t[:, 1, 0], t[:, 1, 1] = -np.sin(a), np.cos(a)
    t[:, 2, 2] = 1.0
    t[:, 3] = np.stack([np.arange(SAMPLES) * 0.37 + offset, np.full(SAMPLES, 0.1), np.full(SAMPLES, 1 / 3)], 1)
    return t


class Data:
    """What the scene was built from, by node name."""

    def __init__(self):
        self.transforms = {"Rigid": moving(0.0), "Blinker": moving(5.0)}
        vis = np.ones(SAMPLES)
        vis[4:7] = 0
        self.visibility = {"Rigid": np.ones(SAMPLES), "Blinker": vis}
        pos = np.repeat(TETRA[None], SAMPLES, 0).copy()
        pos[:, 3, 2] += np.sin(np.arange(SAMPLES) * 0.9).astype(np.float32)
        pos[:, 1, 0] += np.arange(SAMPLES, dtype=np.float32) * 0.25  # straight line: thinned away
        self.positions = {"Wobbler": pos}


def build_scene(data):
    scene = tc.Scene()
    nodes = [
        scene.add_mesh_node("Rigid", TETRA, TETRA_FACES, material_ids=[0, 1, 2, 3],
                            transforms=data.transforms["Rigid"]),
        scene.add_mesh_node("Blinker", TETRA, TETRA_FACES, transforms=data.transforms["Blinker"],
                            visibility=data.visibility["Blinker"]),
        scene.add_mesh_node("Wobbler", TETRA, TETRA_FACES, positions=data.positions["Wobbler"]),
    ]
    obj = scene.create_cache_object(name="Player")
    obj.params["nodes"] = nodes
    obj.params["recStart"] = 0
    obj.params["recEnd"] = SAMPLES - 1
    obj.params["pb_recWriteDeform"] = 1
    return scene, obj


@pytest.fixture
def data():
    return Data()


@pytest.fixture
def recorded(tmp_path, data):
    """(scene, object, cache path, data): the data scene recorded by its object."""
    scene, obj = build_scene(data)
    path = tmp_path / "take.tsc"
    assert obj.record(fileName=str(path)) is True
    return scene, obj, path, data
