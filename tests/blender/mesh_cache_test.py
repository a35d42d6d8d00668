#!/usr/bin/python3
# The PC2 and MDD point caches tscache writes play in Blender's Mesh Cache modifier on the
# base mesh written beside them, and Blender's evaluated vertices equal `tscache eval
# --vertices` at every frame within 1e-5: an element the played mesh shows has its vertices
# there, a removed one all of its vertices at its position. Exit 77 (skipped) without Blender.
import argparse
import json
import os
import subprocess
import sys

TOLERANCE = 1e-5
SKIP = 77

parser = argparse.ArgumentParser()
parser.add_argument("--tscache", required=True)
parser.add_argument("--blender", default="")
parser.add_argument("--cache", required=True)
parser.add_argument("--work", required=True)
parser.add_argument("--frames", default="3-26")
args = parser.parse_args()

if not args.blender or args.blender.endswith("NOTFOUND") or not os.access(args.blender, os.X_OK):
    missing = "blender is not installed (Debian package 'blender'; scripts/install-deps.sh installs it)"
    # In CI the set-up script has run: a missing Blender is a failure there.
    if os.environ.get("CI"):
        sys.exit(missing)
    print(f"SKIPPED: {missing}; the point cache was not played in it")
    sys.exit(SKIP)


def tscache(*words):
    done = subprocess.run([args.tscache, *words], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"tscache {' '.join(words)} failed ({done.returncode}): {done.stderr}")
    return done.stdout


def base_elements(obj_path):
    """Each group of the base mesh in order, with the range of vertices its faces use."""
    groups = []
    with open(obj_path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "g":
                groups.append([words[1], None, None])
            elif words and words[0] == "f":
                for corner in words[1:]:
                    v = int(corner.split("/")[0]) - 1
                    g = groups[-1]
                    g[1] = v if g[1] is None else min(g[1], v)
                    g[2] = v if g[2] is None else max(g[2], v)
    return [(name, lo, hi - lo + 1) for name, lo, hi in groups]


def expected_points(frame, elements):
    """The point cache tscache promises at a frame, from eval's element states, and
    how many elements it collapses."""
    played = json.loads(tscache("eval", args.cache, "--frame", str(frame), "--json", "--vertices"))
    verts = played["mesh"]["vertices"]
    out, at, collapsed = [], 0, 0
    for (name, first, count), e in zip(elements, played["elements"]):
        # Hidden (the viewport removes what the cache stores as hidden) or removed: collapsed.
        shown = e["state"] == "shown"
        if shown:
            out.extend(verts[at:at + count])
            at += count
        else:
            out.extend([e["transform"][9:12]] * count)
            collapsed += 1
    if at != len(verts):
        sys.exit(f"frame {frame}: the played mesh has {len(verts)} vertices, the shown elements {at}")
    return out, collapsed


def play_in_blender(fmt, first, last):
    """Exports the range in fmt and returns Blender's evaluated vertices and vertex groups."""
    cache = os.path.join(args.work, "debris." + fmt)
    tscache("export", args.cache, "--frames", args.frames, "--format", fmt, "--force", "--out", cache)
    played = os.path.join(args.work, fmt + ".json")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "blender_mesh_cache.py")
    run = subprocess.run([args.blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python", script,
                          "--", os.path.join(args.work, "debris.obj"), cache, str(first), str(last), played],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"blender failed on the {fmt} cache ({run.returncode}):\n{run.stdout}\n{run.stderr}")
    with open(played) as f:
        return json.load(f)


os.makedirs(args.work, exist_ok=True)
first, last = (int(x) for x in args.frames.split("-"))
expected, collapsed = {}, 0
for fmt in ("pc2", "mdd"):
    blender = play_in_blender(fmt, first, last)
    elements = base_elements(os.path.join(args.work, "debris.obj"))
    groups = [blender["vertexGroups"][str(i)] for i in range(len(blender["vertexGroups"]))]
    if groups != [name for name, _, _ in elements]:
        sys.exit(f"Blender's vertex groups {groups[:4]}... are not the elements {[e[0] for e in elements[:4]]}...")
    worst = 0.0
    for frame in range(first, last + 1):
        if frame not in expected:
            expected[frame], hidden = expected_points(frame, elements)
            collapsed += hidden
        want, got = expected[frame], blender["frames"][str(frame)]
        if len(got) != len(want):
            sys.exit(f"{fmt} frame {frame}: Blender has {len(got)} vertices, tscache {len(want)}")
        for i, (g, w) in enumerate(zip(got, want)):
            d = max(abs(a - b) for a, b in zip(g, w))
            worst = max(worst, d)
            if d > TOLERANCE:
                sys.exit(f"{fmt} frame {frame} vertex {i}: Blender {g}, tscache {w} (off by {d})")
    print(f"{fmt} frames {first}-{last}: {len(elements)} elements match within {worst:.2e}")
if collapsed == 0:
    sys.exit("no element was hidden or removed in the range: the collapsed vertices went untested")
