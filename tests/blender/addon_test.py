#!/usr/bin/python3
# The Blender add-on in a headless Blender: the rigid-body wall recorded, played and
# exploded; the saved .blend reloaded in a new process; deformation recorded with and
# without deformation. Exit 77 (skipped) without Blender, a failure under CI.
import argparse
import os
import subprocess
import sys

SKIP = 77
parser = argparse.ArgumentParser()
parser.add_argument("--blender", default="")
parser.add_argument("--python-dir", required=True)
parser.add_argument("--addon-dir", required=True)
parser.add_argument("--work", required=True)
parser.add_argument("scenarios", nargs="*", default=["rigid", "reload", "deform"])
args = parser.parse_args()

if not args.blender or args.blender.endswith("NOTFOUND") or not os.access(args.blender, os.X_OK):
    missing = "blender is not installed (Debian package 'blender'; scripts/blender-addon.sh installs it)"
    if os.environ.get("CI"):
        sys.exit(missing)
    print(f"SKIPPED: {missing}; the add-on was not tried")
    sys.exit(SKIP)

os.makedirs(args.work, exist_ok=True)
script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "addon_scenes.py")
env = dict(os.environ, PYTHONPATH=args.python_dir)
for scenario in args.scenarios:
    run = subprocess.run([args.blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python", script,
                          "--", args.addon_dir, args.work, scenario], capture_output=True, text=True, env=env)
    out = "\n".join(line for line in run.stdout.splitlines() if not line.startswith(("bake:", "Info: Baked")))
    if run.returncode != 0:
        sys.exit(f"{scenario} failed ({run.returncode}):\n{out}\n{run.stderr}")
    if scenario == "deform" and out.count("deforms, but deformation is off") < 2:
        sys.exit(f"the record operator did not report the deformation warnings:\n{out}")
    print(out)
