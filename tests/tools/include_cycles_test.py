#!/usr/bin/env python3
"""tools/include-cycles passes on the tree and fails on each fault planted in a copy of it.

Usage: include_cycles_test.py REPOSITORY_ROOT
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

# Each plant: the file (under src/) that gets an include, the header it includes, and what the
# tool must print. A new file is created where the path does not exist yet.
PLANTS = [
    # An include from a folder to one after it in the order, a direct and a far one.
    ("intake/validate.cpp", "output/output.h",
     "include against the folder order: intake/validate.cpp includes output/output.h"),
    ("base/json.h", "cli/cli.h", "include against the folder order: base/json.h includes cli/cli.h"),
    # A folder that has no place in the order yet.
    ("extra/extra.cpp", "base/json.h", "folder not in the folder order of tools/include-cycles: extra"),
    # A cycle between two areas of one folder.
    ("base/streams.h", "base/json_writer.h", "include cycle between areas"),
]


def run(tool, src):
    done = subprocess.run([sys.executable, str(tool), str(src)], capture_output=True, text=True)
    return done.returncode, done.stdout


def main():
    root = pathlib.Path(sys.argv[1])
    tool = root / "tools" / "include-cycles"
    failures = []
    code, out = run(tool, root / "src")
    if code != 0:
        failures.append("the tree itself fails:\n" + out)
    for where, header, expected in PLANTS:
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            shutil.copytree(root / "src", src)
            target = src / where
            target.parent.mkdir(parents=True, exist_ok=True)
            text = target.read_text(encoding="utf-8") if target.exists() else ""
            target.write_text('#include "%s"\n' % header + text, encoding="utf-8")
            code, out = run(tool, src)
            if code != 1 or expected not in out:
                failures.append("%s including %s: exit %d, expected %r in:\n%s"
                                % (where, header, code, expected, out))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
