"""Scripted runs of tscache-studio under Xvfb, checked against the same edits made through
the Python module."""

import json
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

import tesselcache as tc

STUDIO = os.environ["TS_STUDIO_EXE"]
ROOT = os.environ["TS_ROOT"]
DEBRIS = os.path.join(ROOT, "examples", "debris.tsc")
TUMBLE = os.path.join(ROOT, "examples", "tumble.gltf")
WIDTH, HEIGHT, PANEL = 1280, 720, 360


def run_studio(tmp_path, events, name, *args, save=True):
    """Runs the events; a scene holding imported glTF nodes cannot be saved (their animation
    controllers have no stored form), so those runs pass save=False."""
    script = tmp_path / f"{name}.json"
    script.write_text(json.dumps(events))
    out = {k: tmp_path / f"{name}.{ext}" for k, ext in (("png", "png"), ("tss", "tss"), ("report", "report.json"))}
    saving = ["--save-scene", str(out["tss"])] if save else []
    proc = subprocess.run([STUDIO, *args, "--script", str(script), "--screenshot", str(out["png"]), *saving,
                           "--report", str(out["report"])],
                          capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    return out, json.loads(out["report"].read_text())


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG, decoded here so the test
    depends on nothing the studio uses."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def cache_object(scene):
    objects = [n.cache_object for n in scene.nodes if n.cache_object is not None]
    assert len(objects) == 1
    return objects[0]


def group_state(obj, names):
    return [(n, sorted(obj.getGroupElements(n)), obj.getGroupMode(n), obj.getGroupDelay(n), obj.getGroupEnabled(n))
            for n in names]


# Region, group, Delay with an offset, play, undo twice, redo once.
GROUP_EVENTS = [
    {"event": "level", "level": 1},
    {"event": "drag", "kind": "select", "from": [40, 40], "to": [(WIDTH - PANEL) // 2, HEIGHT - 80]},
    {"event": "click", "id": 1069},
    {"event": "type", "id": 1068, "value": "Left"},
    {"event": "click", "id": 1},
    {"event": "type", "id": 1071, "value": 3},
    {"event": "type", "id": 1142, "value": 6},
    {"event": "play", "frames": 10},
    {"event": "key", "key": "z", "ctrl": True},
    {"event": "key", "key": "z", "ctrl": True},
    {"event": "key", "key": "y", "ctrl": True},
]


def test_group_edits_match_the_python_module(tmp_path):
    out, report = run_studio(tmp_path, GROUP_EVENTS, "groups", DEBRIS)
    selection = report["selection"]
    assert 0 < len(selection) < 48, "a region takes some of the wall, not all of it"
    assert report["groups"] == ["Left"]
    assert report["time"] == 10 * 160
    # After two undos and a redo the mode is back, its offset not.
    assert (report["undoLabel"], report["redoLabel"]) != ("", "")

    scene = tc.Scene()
    obj = scene.create_cache_object(DEBRIS)
    obj.setElementSelection(indices=[i + 1 for i in selection])
    assert obj.addGroup(groupName="Left", addSelected=True)
    assert obj.setGroupMode("Left", "delay")
    obj.setGroupDelay("Left", 6.0)
    assert scene.undo() and scene.undo() and scene.redo()
    scene.time = report["time"]

    studio = tc.Scene.load(str(out["tss"]))
    sobj = cache_object(studio)
    assert group_state(sobj, ["Left"]) == group_state(obj, ["Left"])
    assert sobj.getGroupMode("Left") == "delay"
    assert sorted(sobj.getElementSelection()) == sorted(obj.getElementSelection())
    t = report["time"]
    got, want = sobj.build_mesh(t), obj.build_mesh(t)
    np.testing.assert_array_equal(got.vertices, want.vertices)
    np.testing.assert_array_equal(got.faces, want.faces)
    np.testing.assert_array_equal(got.element_hidden, want.element_hidden)


def test_screenshot_is_the_window_with_a_lit_viewport(tmp_path):
    out, report = run_studio(tmp_path, [{"event": "frame", "frame": 5}], "picture", DEBRIS)
    width, height, rows = read_png(out["png"])
    assert (width, height) == (WIDTH, HEIGHT)
    vw, vh = report["viewport"]
    assert (vw, vh) == (WIDTH - PANEL, HEIGHT)
    background = (41, 43, 48)  # the viewport's clear colour
    lit = 0
    for y in range(60, vh - 80, 4):
        row = rows[y]
        for x in range(0, vw, 4):
            px = tuple(row[3 * x:3 * x + 3])
            if sum(px) > sum(background) + 60:
                lit += 1
    assert lit > 200, "the wall is drawn shaded in the viewport"


def test_recording_picked_gltf_nodes_shows_progress_and_plays(tmp_path):
    setup = [{"event": "new"}, {"event": "import", "path": TUMBLE}]
    _, first = run_studio(tmp_path, setup, "layout", save=False)
    targets = [first["nodeScreen"][n] for n in ("Crate", "Lid", "Banner") if n in first["nodeScreen"]]
    assert targets, first
    cache = tmp_path / "picked.tsc"
    events = setup + [{"event": "click", "id": 1005}]
    events += [{"event": "pick", "at": xy} for xy in targets]
    events += [{"event": "click", "id": 1100},
               {"event": "click", "id": 1011},
               {"event": "type", "id": 1152, "value": str(cache)},
               {"event": "click", "id": 1},
               {"event": "wait", "frames": 3}]
    _, report = run_studio(tmp_path, events, "record", save=False)
    assert report["progressFrames"] > 0 and report["maxProgressDone"] > 0, "the status showed the recording's progress"
    assert cache.is_file() and report["file"] == str(cache)
    assert report["status"].startswith("F:"), report["status"]

    obj = tc.Scene().create_cache_object(str(cache))
    assert obj.cacheNumNodes == len(targets)
    first_mesh = obj.build_mesh(obj.cacheStart).vertices
    last_mesh = obj.build_mesh(obj.cacheEnd).vertices
    assert len(first_mesh) > 0 and first_mesh.shape == last_mesh.shape
    assert not np.array_equal(first_mesh, last_mesh), "the new cache moves as it plays"


def test_explode_source_pick_button_takes_a_viewport_pick_and_escape_ends_it(tmp_path):
    setup = [{"event": "new"}, {"event": "import", "path": TUMBLE}]
    _, first = run_studio(tmp_path, setup, "layout", save=False)
    name, xy = next((n, first["nodeScreen"][n]) for n in ("Crate", "Lid", "Banner") if n in first["nodeScreen"])
    assert first["pickCaptions"]["1141"] == "Pick Object.."
    start = setup + [{"event": "click", "id": 1140}, {"event": "click", "id": 1141}]

    _, report = run_studio(tmp_path, start + [{"event": "pick", "at": xy}], "source", save=False)
    assert report["pickCaptions"]["1141"] == name
    assert not report["picking"], "a pick ends the mode"

    _, report = run_studio(tmp_path, start + [{"event": "key", "key": "escape"}, {"event": "pick", "at": xy}],
                           "escaped", save=False)
    assert not report["picking"]
    assert report["pickCaptions"]["1141"] == "Pick Object..", "after Escape a viewport click picks nothing"


def test_escape_cancels_a_recording_and_leaves_no_file(tmp_path):
    setup = [{"event": "new"}, {"event": "import", "path": TUMBLE}]
    _, first = run_studio(tmp_path, setup, "layout", save=False)
    cache = tmp_path / "cancelled.tsc"
    events = setup + [{"event": "click", "id": 1005}]
    events += [{"event": "pick", "at": xy} for xy in first["nodeScreen"].values()]
    events += [{"event": "click", "id": 1011},
               {"event": "type", "id": 1152, "value": str(cache)},
               {"event": "click", "id": 1},
               {"event": "key", "key": "escape"},
               {"event": "wait", "frames": 2}]
    before = set(os.listdir(tmp_path))
    _, report = run_studio(tmp_path, events, "cancel", save=False)
    assert not cache.exists()
    made = set(os.listdir(tmp_path)) - before - {"cancel.json", "cancel.png", "cancel.report.json"}
    assert made == set(), "a cancelled recording leaves nothing behind"
    assert report["file"] == "", "the object is not pointed at a file that was never written"


def test_set_group_elements_dialog_filters_and_confirms(tmp_path):
    events = [{"event": "click", "id": 1069, "shift": True},  # an empty group
              {"event": "type", "id": 1068, "value": "Low"},
              {"event": "click", "id": 1},
              {"event": "click", "id": 1086},
              {"event": "type", "id": 1085, "value": "brick_00*"},
              {"event": "click", "id": 1116},
              {"event": "click", "id": 1}]
    out, report = run_studio(tmp_path, events, "picker", DEBRIS)
    assert report["groups"] == ["Low"]
    obj = cache_object(tc.Scene.load(str(out["tss"])))
    assert sorted(obj.getGroupElements("Low")) == list(range(1, 11)), "Brick_000 to Brick_009, numbered from 1"


@pytest.mark.parametrize("kind, drag", [("move", [[400, 300], [460, 300]]),
                                        ("rotate", [[400, 300], [480, 300]]),
                                        ("scale", [[400, 300], [400, 250]])])
def test_gizmo_follows_the_mouse_one_undo_step_a_drag(tmp_path, kind, drag):
    base = [{"event": "level", "level": 2},
            {"event": "drag", "kind": kind, "from": drag[0], "to": drag[1]}]
    _, moved = run_studio(tmp_path, base, kind, DEBRIS)
    g = np.array(moved["gizmo"])
    if kind == "move":
        assert np.allclose(g[:3], np.eye(3), atol=1e-5) and np.linalg.norm(g[3]) > 0.1
    elif kind == "rotate":
        assert np.allclose(g[:3] @ g[:3].T, np.eye(3), atol=1e-4) and not np.allclose(g[:3], np.eye(3), atol=1e-3)
    else:
        assert np.allclose(np.linalg.norm(g[:3], axis=1), np.exp(0.5), rtol=1e-3)
    _, undone = run_studio(tmp_path, base + [{"event": "key", "key": "z", "ctrl": True}], kind + "_undone", DEBRIS)
    assert np.allclose(np.array(undone["gizmo"]), np.vstack([np.eye(3), np.zeros(3)]), atol=1e-6)


def test_load_browses_folders_and_refuses_what_is_not_there(tmp_path):
    (tmp_path / "a_dir").mkdir()
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "debris.tsc").write_bytes(open(DEBRIS, "rb").read())
    (tmp_path / "notes.txt").write_text("not a cache")
    # The folder lists "..", a_dir, sub and no file (notes.txt is no cache): sub is entry 2,
    # and in it debris.tsc is entry 1.
    events = [{"event": "new"},
              {"event": "click", "id": 1012},
              {"event": "type", "id": 1137, "value": "nowhere"},
              {"event": "type", "id": 1152, "value": "missing.tsc"},
              {"event": "click", "id": 1},
              {"event": "select", "id": 1120, "click": 2},
              {"event": "select", "id": 1120, "click": 1},
              {"event": "click", "id": 1}]
    _, report = run_studio(tmp_path, events, "load")
    assert report["file"] == str(tmp_path / "sub" / "debris.tsc")
    assert report["status"].startswith("F:"), report["status"]
    refused = [m for m in report["messages"] if m.startswith("file dialog:")]
    assert len(refused) == 2 and "does not exist" in refused[0] and "was not found" in refused[1], refused


def test_new_asks_before_replacing_and_plus_numbers_the_name(tmp_path):
    existing = tmp_path / "take_07.tsc"
    existing.write_bytes(b"old")
    events = [{"event": "new"},
              {"event": "click", "id": 1026},
              {"event": "type", "id": 1152, "value": "take_07"},
              {"event": "click", "id": 1},
              {"event": "click", "id": 7},     # No: the dialog shows again
              {"event": "click", "id": 1023}]  # "+": take_08.tsc, which is free
    _, report = run_studio(tmp_path, events, "new")
    assert report["file"] == str(tmp_path / "take_08.tsc")
    assert existing.read_bytes() == b"old", "answering No leaves the file alone"


def test_shift_click_picks_a_run_and_a_right_click_cancels_a_spinner_drag(tmp_path):
    events = [{"event": "click", "id": 1069, "shift": True},
              {"event": "type", "id": 1068, "value": "Run"},
              {"event": "click", "id": 1},
              {"event": "click", "id": 1086},
              {"event": "select", "id": 1053, "click": 2},
              {"event": "select", "id": 1053, "click": 5, "shift": True},
              {"event": "select", "id": 1053, "click": 9, "ctrl": True},
              {"event": "click", "id": 1},
              {"event": "type", "id": 1071, "value": 0},
              {"event": "spin", "id": 1148, "values": [3, 7]},
              {"event": "spin", "id": 1148, "values": [12, 20], "cancel": True}]
    out, report = run_studio(tmp_path, events, "run", DEBRIS)
    assert report["undoLabel"] == "Group Age", "the cancelled drag left no step of its own"
    obj = cache_object(tc.Scene.load(str(out["tss"])))
    assert sorted(obj.getGroupElements("Run")) == [3, 4, 5, 6, 10], "items 2 to 5 and 9, numbered from 1"
    assert obj.getGroupDeleteAge("Run") == 7
