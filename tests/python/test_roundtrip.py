"""A scene built from numpy data, recorded through the object, read back with Cache."""

import os

import numpy as np
import pytest

import tesselcache as tc
from conftest import SAMPLES, TETRA, TETRA_FACES, TPF, build_scene


def test_transforms_and_visibility_come_back_exactly(recorded):
    _, _, path, data = recorded
    cache = tc.Cache(path)
    assert (cache.cacheNumSamples, cache.cacheNumNodes, cache.cacheStepSize) == (SAMPLES, 3, TPF)
    assert (cache.cacheStart, cache.cacheEnd, cache.fileVersion) == (0, (SAMPLES - 1) * TPF, 3)
    transforms, visible = cache.transforms(), cache.visibility()
    assert transforms.shape == (SAMPLES, 3, 4, 3) and transforms.dtype == np.float32
    assert visible.shape == (SAMPLES, 3) and visible.dtype == np.bool_
    for name in ("Rigid", "Blinker"):
        i = cache.names.index(name)
        np.testing.assert_array_equal(transforms[:, i], data.transforms[name])
        np.testing.assert_array_equal(visible[:, i], data.visibility[name] != 0)


def test_deformation_within_the_thinning_tolerance(recorded):
    _, _, path, data = recorded
    cache = tc.Cache(path)
    index = cache.deform_index
    # The deforming element comes first; the straight-line frames of vertex 1 alone do not
    # thin a frame while vertex 3 still bends.
    assert cache.names[: index["deformElementCount"]] == ["Wobbler"]
    assert list(index["elementVertexCounts"]) == [4]
    for s in range(SAMPLES):
        got = cache.deformation(float(s))
        np.testing.assert_allclose(got, data.positions["Wobbler"][s], atol=1e-4)


def test_thinned_frames_are_blended_back():
    scene = tc.Scene()
    pos = np.repeat(TETRA[None], SAMPLES, 0).copy()
    pos[:, 2, 1] += np.arange(SAMPLES, dtype=np.float32) * 0.5  # a straight line throughout
    node = scene.add_mesh_node("Line", TETRA, TETRA_FACES, positions=pos)
    obj = scene.create_cache_object()
    obj.params["nodes"] = [node]
    obj.params["recEnd"] = SAMPLES - 1
    obj.params["pb_recWriteDeform"] = 1
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        assert obj.record(fileName=os.path.join(d, "line"))
        cache = tc.Cache(os.path.join(d, "line.tsc"))
        assert cache.deform_index["keyCount"] == 2
        for s in range(SAMPLES):
            np.testing.assert_allclose(cache.deformation(float(s)), pos[s], atol=1e-4)


def test_base_meshes_and_names(recorded):
    _, _, path, _ = recorded
    cache = tc.Cache(path)
    mesh = cache.mesh(cache.names.index("Rigid"))
    np.testing.assert_array_equal(mesh.faces, TETRA_FACES)
    assert list(mesh.material_ids) == [0, 1, 2, 3]
    assert mesh.vertices.shape == (4, 3)
    assert cache.mesh(-1).faces.shape == (4, 3)
    with pytest.raises(IndexError):
        cache.mesh(3)


def test_build_mesh_places_every_element_as_recorded(recorded):
    _, obj, path, data = recorded
    cache = tc.Cache(path)
    s = 2
    mesh = obj.build_mesh(s * TPF)
    assert mesh.vertices.dtype == np.float32 and mesh.faces.dtype == np.int32
    assert mesh.faces.shape == (12, 3) and not mesh.hidden.any()
    i = cache.names.index("Rigid")
    m = data.transforms["Rigid"][s]
    expected = TETRA @ m[:3] + m[3]
    np.testing.assert_allclose(mesh.vertices[4 * i: 4 * i + 4], expected, atol=1e-5)
    transforms, shown = obj.element_transforms(s * TPF)
    np.testing.assert_array_equal(transforms, cache.transforms()[s])
    assert shown.all()


def test_hidden_elements_at_a_hidden_sample(recorded):
    _, obj, path, _ = recorded
    blinker = tc.Cache(path).names.index("Blinker")
    _, shown = obj.element_transforms(5 * TPF)
    assert not shown[blinker] and shown.sum() == 2
    mesh = obj.build_mesh(5 * TPF)
    assert mesh.element_hidden[blinker] or mesh.element_removed[blinker]


def test_record_progress_and_cancel(tmp_path, data):
    scene, obj = build_scene(data)
    reports = []
    assert obj.record(fileName=str(tmp_path / "a.tsc"), progress=lambda d, t, text: reports.append((d, t, text)))
    assert reports and all(d <= t for d, t, _ in reports)
    assert any(text.startswith("Writing Cache") for _, _, text in reports)

    scene, obj = build_scene(data)
    assert obj.record(fileName=str(tmp_path / "b.tsc"), progress=lambda *_: False) is False
    assert os.listdir(tmp_path) == ["a.tsc"]  # nothing left of the cancelled run

    def fails(*_):
        raise KeyError("from the callback")

    scene, obj = build_scene(data)
    with pytest.raises(KeyError, match="from the callback"):
        obj.record(fileName=str(tmp_path / "c.tsc"), progress=fails)
    assert sorted(os.listdir(tmp_path)) == ["a.tsc"]


def test_preload_reports_progress(recorded):
    _, obj, _, _ = recorded
    reports = []
    obj.preload(progress=lambda d, t, text: reports.append(text))
    assert obj.params["loadTypeLocal"] == 2
    assert reports and reports[-1].startswith("Reading Cache")


@pytest.mark.parametrize("kwargs, message", [
    (dict(vertices=np.zeros((4, 2))), "vertices"),
    (dict(faces=np.array([[0, 1, 4]])), "vertex the mesh does not have"),
    (dict(material_ids=[0, 1]), "one ID per face"),
    (dict(material_ids=[0, 1, 2, 70000]), "0..65535"),
    (dict(transforms=np.zeros((3, 4, 4))), "transforms"),
    (dict(transforms=np.zeros((3, 4, 3)), visibility=np.ones(2)), "another sample count"),
    (dict(positions=np.zeros((2, 5, 3))), "positions"),
    (dict(transforms=np.zeros((2, 4, 3)), times=[10, 5]), "ascend"),
    (dict(transforms=np.zeros((2, 4, 3)), times=[0, 2 ** 40]), "out of range"),
])
def test_data_nodes_refuse_bad_arrays(kwargs, message):
    args = dict(vertices=TETRA, faces=TETRA_FACES)
    args.update(kwargs)
    scene = tc.Scene()
    with pytest.raises(ValueError, match=message):
        scene.add_mesh_node("Bad", **args)
    assert scene.nodes == []


def test_values_between_samples_are_blended(data):
    scene = tc.Scene()
    t = data.transforms["Rigid"][:2]
    node = scene.add_mesh_node("N", TETRA, TETRA_FACES, transforms=t, times=[0, 100])
    np.testing.assert_array_equal(node.transform(100), t[1])
    np.testing.assert_allclose(node.transform(25), 0.75 * t[0] + 0.25 * t[1], atol=1e-6)
    np.testing.assert_array_equal(node.transform(-50), t[0])
