#!/usr/bin/python3
"""Compiles every unit that a batched (unity) build compiles together with others on its own, for
its syntax only, with its batch's own flags, and fails naming each unit that does not compile
alone: a unit that leans on a header an earlier unit of its batch included (or on a file-local
helper of that unit) breaks the build once its batch changes (a unit more or less in the folder)
and a build that compiles units alone.

The first unit of a batch is left out: the build has just compiled it alone. Through ccache, when
it is installed, a unit whose preprocessed text has not changed since its last check costs a
look-up.

Usage: check_units_alone.py <build folder> [jobs]   (the build must have been built: test units
use its precompiled headers)."""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

UNIT_INCLUDE = re.compile(r'^#include "(.+\.(?:cpp|cc|cxx))"$', re.MULTILINE)
# ccache refuses units built with a precompiled header unless told that its defines and time
# macros may be taken as they were.
CCACHE_SLOPPINESS = "pch_defines,time_macros"


def alone_commands(build, launcher):
    """The command that checks each batched unit alone, built from its batch's command."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    for entry in entries:
        batch = entry["file"]
        if "/Unity/unity_" not in batch:
            continue  # compiled alone already
        with open(batch, encoding="utf-8") as file:
            units = UNIT_INCLUDE.findall(file.read())
        arguments = shlex.split(entry["command"])
        # Drop the object and the batch; keep every flag, the precompiled header included.
        kept = launcher[:]
        skip = False
        for argument in arguments:
            if skip:
                skip = False
            elif argument in ("-o", "-c"):
                skip = True
            else:
                kept.append(argument)
        for unit in units[1:]:
            yield unit, kept + ["-fsyntax-only", unit], entry["directory"]


def check(job):
    unit, command, directory = job
    environment = dict(os.environ, CCACHE_SLOPPINESS=CCACHE_SLOPPINESS)
    result = subprocess.run(command, cwd=directory, env=environment, capture_output=True,
                            text=True, check=False)
    return unit, result.returncode, result.stderr


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else len(os.sched_getaffinity(0))
    launcher = ["ccache"] if shutil.which("ccache") else []
    failed = []
    checked = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for unit, code, errors in pool.map(check, alone_commands(build, launcher)):
            checked += 1
            if code != 0:
                failed.append(unit)
                print(f"{unit} does not compile on its own:\n{errors}", file=sys.stderr)
    print(f"{checked - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
