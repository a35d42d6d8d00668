"""What a host program keeps of a cache object: its save form, its group frames, its
parameter table, and explode's keys in a form another program can rebuild."""

import numpy as np
import pytest

import tesselcache as tc

from conftest import TPF, SAMPLES


def test_save_state_carries_selection_and_groups_to_another_object(recorded):
    scene, obj, path, _ = recorded
    obj.setElementSelection(indices=[1, 3])
    obj.addGroup(groupName="Late", addSelected=True)
    obj.setGroupMode("Late", "setFrame")
    obj.addGroup(groupName="Empty")
    obj.setGroupEnabled("Empty", False)
    obj.element_frames = [7.5, 2.0]
    state = obj.save_state()
    other = scene.create_cache_object(path)
    other.setElementSelection(indices=[2])
    other.load_state(state)
    other.element_frames = obj.element_frames
    assert other.getElementSelection() == {1, 3}
    assert other.getGroupElements("Late") == {1, 3} and other.getGroupMode("Late") == "setframe"
    assert not other.getGroupEnabled("Empty") and other.element_frames == [7.5, 2.0]
    with pytest.raises(ValueError, match="one value per group"):
        other.element_frames = [1.0]


@pytest.mark.parametrize("cut", [1, 9, 20])
def test_damaged_state_is_refused_and_leaves_no_groups(recorded, cut):
    _, obj, _, _ = recorded
    obj.setElementSelection(indices=[1])
    obj.addGroup(groupName="G", addSelected=True)
    state = obj.save_state()
    with pytest.raises(ValueError, match="cannot be read"):
        obj.load_state(state[:-cut])
    assert obj.getElementSelection() == set()
    with pytest.raises(RuntimeError):
        obj.getGroupMode("G")


def test_parameter_table_names_every_parameter_with_its_rollout(recorded):
    _, obj, _, _ = recorded
    table = {e["name"]: e for e in tc.parameter_table()}
    assert set(table) == set(obj.params.keys())
    assert table["playInORT"]["rollout"] == "Playback" and table["playInORT"]["items"][2] == "Loop"
    assert table["vpDisplayCache"]["enables"] == ["vpBoxMode", "vpInterpolate", "vpDeleteObjects"]
    assert [t for t, _ in tc.rollouts()][:2] == ["Cache File", "File Info"]


def hermite(p0, m0, p1, m1, u):
    return (2 * u**3 - 3 * u**2 + 1) * p0 + (u**3 - 2 * u**2 + u) * m0 + (-2 * u**3 + 3 * u**2) * p1 + (u**3 - u**2) * m1


def test_explode_keys_rebuild_the_node_curves(recorded):
    scene, obj, _, _ = recorded
    nodes = obj.explode((0, (SAMPLES - 1) * TPF), TPF, reduceKeys=True, reduceThresh=0.05)
    rigid = [n for n in nodes if n.name.startswith("Rigid")][0]
    keys = rigid.animation_keys()
    pos = keys["position"]
    assert 1 < len(pos["times"]) < SAMPLES
    for i in range(len(pos["times"]) - 1):
        t0, t1 = pos["times"][i], pos["times"][i + 1]
        for u in (0.25, 0.5, 0.8):
            want = rigid.transform(int(t0 + u * (t1 - t0)))[3]
            got = hermite(pos["values"][i], pos["tangent_out"][i], pos["values"][i + 1], pos["tangent_in"][i],
                          np.float64(round(u * (t1 - t0)) / (t1 - t0)))
            assert np.allclose(got, want, atol=1e-5)
    rot = keys["rotation"]
    for t, m in zip(rot["times"], rot["matrices"]):
        n = rigid.transform(int(t))[:3]
        assert np.allclose(m, n / np.linalg.norm(n, axis=1, keepdims=True), atol=1e-5)
    blinker = [n for n in nodes if n.name.startswith("Blinker")][0].animation_keys()["visibility"]
    assert list(blinker["values"]) == [1, 0, 1] and blinker["step"].all()
    assert scene.node(rigid.name).animation_keys() is not None and obj.node.animation_keys() is None
