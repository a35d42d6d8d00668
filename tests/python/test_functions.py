"""The script functions and properties, bound by name from the published table."""

import inspect

import pytest

import tesselcache as tc
from conftest import SAMPLES, TPF

TABLE = tc._interfaces()
FUNCTIONS = [f for i in TABLE for f in i["functions"]]
PROPERTIES = [p for i in TABLE for p in i["properties"]]

# A value of each kind for the walk over the table (kinds in the descriptor's order).
SAMPLE_BY_KIND = {1: True, 2: 1, 3: 0.5, 4: "A", 5: None, 6: "delete", 7: TPF, 8: (0, 2 * TPF),
                  9: [1], 10: [1, 2], 11: None, 12: [], 14: [], 15: None}


def test_every_function_and_property_is_reachable_with_its_defaults(recorded, tmp_path):
    scene, obj, _, _ = recorded
    assert obj.addGroup(groupName="A")
    assert len(FUNCTIONS) == 34 and len(PROPERTIES) == 10
    for f in FUNCTIONS:
        method = getattr(obj, f["name"])
        sig = inspect.signature(method)
        for p in f["params"]:
            assert p["name"] in sig.parameters
            if p["keyword"]:
                assert sig.parameters[p["name"]].default == p["default"]
        args = [SAMPLE_BY_KIND.get(p["kind"]) for p in f["params"] if not p["keyword"]]
        if f["name"] == "record":
            args, kwargs = [], {"fileName": str(tmp_path / "again")}
        elif f["name"] == "reduceKeys":
            args[0] = scene.node("Rigid")
            kwargs = {}
        else:
            kwargs = {}
        try:
            method(*args, **kwargs)
        except RuntimeError as e:  # the interface's own refusal, never a binding fault
            assert str(e), f["name"]
    for p in PROPERTIES:
        getattr(obj, p["name"])
        with pytest.raises(AttributeError):
            setattr(obj, p["name"], 1)


def test_help_shows_the_arguments_and_defaults():
    doc = tc.CacheObject.addGroup.__doc__
    sig = str(inspect.signature(tc.CacheObject.addGroup))
    assert sig == "(self, *, groupName='', addSelected=False)"
    assert "groupName" in doc and "addSelected" in doc
    assert "reduceThresh=0.02" in str(inspect.signature(tc.CacheObject.explode))


def test_properties_without_a_cache():
    obj = tc.Scene().create_cache_object()
    assert (obj.version, obj.fileVersion) == (pytest.approx(1.02), 3)
    assert [obj.cacheStart, obj.cacheEnd, obj.cacheStepSize, obj.cacheFrameRate, obj.cacheNumNodes,
            obj.cacheNumSamples, obj.cacheHasVisibility, obj.cacheHasSpecifiedNormals] == [0] * 6 + [False] * 2
    assert obj.getElementNames() == []
    assert len(obj.setElementSelection(indices=[1, 2])) == 0


def test_properties_of_a_cache(recorded):
    _, obj, _, _ = recorded
    assert (obj.cacheNumNodes, obj.cacheNumSamples, obj.cacheStepSize, obj.cacheFrameRate) == (3, SAMPLES, TPF, 30)
    assert (obj.cacheStart, obj.cacheEnd) == (0, (SAMPLES - 1) * TPF)


def test_group_edits_each_undone_restore_the_state_before(recorded):
    scene, obj, _, _ = recorded

    def state():
        names = [n for n in ("A", "B", "Group001")]
        out = {"selected": obj.getSelectedGroup(), "selection": set(obj.getElementSelection())}
        for n in names:
            try:
                out[n] = (set(obj.getGroupElements(n)), obj.getGroupMode(n), obj.getGroupDelay(n),
                          obj.getGroupMatID(n), obj.getGroupEnabled(n))
            except RuntimeError:
                out[n] = None
        return out

    edits = [
        ("Add Group", lambda: obj.addGroup(groupName="A")),
        ("Group Nodes", lambda: obj.setGroupElements("A", [1, 3])),
        ("Group Mode", lambda: obj.setGroupMode("A", "HoldOut")),
        ("Group Offset", lambda: obj.setGroupDelay("A", 12.5)),
        ("Group MatID", lambda: obj.setGroupMatID("A", 7)),
        ("Toggle Group", lambda: obj.setGroupEnabled("A", False)),
        ("Add Group", lambda: obj.addGroup()),
        ("Rename Group", lambda: obj.renameGroup("A", "B")),
        ("Remove Group Nodes", lambda: obj.removeGroupElements("B", [3])),
        ("Remove All Groups", lambda: obj.deleteAllGroups()),
    ]
    obj.setElementSelection(indices=[2])
    before = []
    for label, edit in edits:
        before.append(state())
        edit()
        assert scene.undo_label == label
    final = state()
    for expected in reversed(before):
        assert scene.undo()
        assert state() == expected
    for _ in edits:
        assert scene.redo()
    assert state() == final


def test_edge_cases_of_the_group_functions(recorded):
    _, obj, _, _ = recorded
    obj.setElementSelection(indices=tc.BitArray([2]))
    assert obj.addGroup() and obj.addGroup()
    assert obj.getSelectedGroup() == ""
    assert set(obj.getGroupElements("Group002")) == {2}
    assert obj.addGroup(groupName="A") and not obj.addGroup(groupName="A")
    assert obj.getSelectedGroup() == "A"
    assert obj.setSelectedGroup("A") is False
    assert obj.setGroupMode("A", "HoldOut") and obj.getGroupMode("A") == "holdout"
    with pytest.raises(RuntimeError, match="^Invalid mode, expected one of : #delete"):
        obj.setGroupMode("nobody", "hold")
    with pytest.raises(RuntimeError, match="^No group with that name exists$"):
        obj.getGroupMode("nobody")
    assert obj.setGroupMatID("A", 1) and obj.getGroupMatID("A") == 1
    with pytest.raises(RuntimeError) as e:
        obj.setGroupMatID("A", 0)
    assert str(e.value) == "Material ID out of range (1-99) < 1 or > 99: 0"
    assert obj.setGroupElements("A", [1, 3])
    assert set(obj.getGroupElements("A")) == {1, 3}
    assert obj.setGroupElements("A", iter([0, -2, 9]))  # below 1 ignored, beyond the cache dropped
    assert len(obj.getGroupElements("A")) == 0
    assert obj.deleteGroup("nobody") is False


def test_element_names_count_from_zero(recorded):
    _, obj, path, _ = recorded
    names = tc.Cache(path).names
    assert obj.getElementNames(pattern="*BLINK*") == [[names.index("Blinker"), "Blinker"]]
    assert [n for _, n in obj.getElementNames()] == names


def test_rename_with_an_empty_name_asks_the_handler(recorded):
    _, obj, _, _ = recorded
    obj.addGroup(groupName="A")
    assert obj.renameGroup("A", "") is False  # no handler: Cancel
    asked = []
    tc.set_group_name_handler(lambda current: asked.append(current) or "Renamed")
    try:
        assert obj.renameGroup("A", "")
    finally:
        tc.set_group_name_handler(None)
    assert asked == ["A"] and obj.getSelectedGroup() == "Renamed"


def test_record_names_the_file(recorded, tmp_path):
    scene, obj, _, _ = recorded
    # The first run emptied the node list, as the record button does by default.
    assert obj.params["nodes"] == []
    obj.params["nodes"] = [scene.node("Rigid")]
    obj.params["recClearNodeList"] = 0
    assert obj.record(fileName=str(tmp_path / "Upper.TSC"))
    assert obj.record(fileName=str(tmp_path / "shot.v2"))
    assert sorted(p.name for p in tmp_path.iterdir() if p.suffix.lower() == ".tsc") == ["Upper.TSC", "shot.v2.tsc", "take.tsc"]


def test_explode_answers_the_created_nodes(recorded):
    scene, obj, _, _ = recorded
    before = len(scene.nodes)
    nodes = obj.explode((0, (SAMPLES - 1) * TPF), TPF, reduceKeys=False)
    assert len(nodes) == 3 and all(isinstance(n, tc.Node) for n in nodes)
    assert len(scene.nodes) == before + 3
    assert scene.undo_label == "Explode To Objects"
    assert scene.undo() and len(scene.nodes) == before


def test_reduce_keys_refuses_other_values(recorded):
    scene, obj, _, _ = recorded
    with pytest.raises(RuntimeError, match="^controller parameter must be \\(an array of\\) nodes/controllers, got: "):
        obj.reduceKeys(42, (0, TPF), TPF)


def test_debug_print_goes_to_stdout(recorded, capsys):
    _, obj, path, _ = recorded
    obj.debugPrint()
    out = capsys.readouterr().out
    assert f'Cache File : "{path}"' in out
    assert "\tReferenced by 1 node :\n\t\t$'Player'\n" in out


def test_bit_arrays_are_sets_from_one():
    b = tc.BitArray([3, 1, 0, -4])
    assert list(b) == [1, 3] and 3 in b and 2 not in b and b.size == 3
    assert b == {1, 3} and (b | [5]) == {1, 3, 5} and (b - {1}) == {3} and (b & {3, 4}) == {3}
    with pytest.raises(TypeError):
        tc.BitArray(["1"])
    with pytest.raises(ValueError):
        tc.BitArray([2 ** 40])
