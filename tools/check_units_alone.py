#!/usr/bin/python3
"""Compiles every unit that a batched (unity) build compiles together with others on its own, for
its syntax only, with its batch's own flags, and fails naming each unit that does not compile
alone: a unit that leans on a project header an earlier unit of its batch included (or on a
file-local helper of that unit) breaks the build once its batch changes (a unit more or less in the
folder) and a build that compiles units alone.

The first unit of a batch is left out: the build has just compiled it alone.

Parsing the standard library and Qt again for each of some five hundred units was nearly all of
the check's time on a machine whose ccache had not seen them. So each distinct set of flags gets
one precompiled header holding the external headers (never a project header) that its units and
the project headers they reach include, built by clang 16, and each unit of the set is checked by
clang against it; a unit clang refuses is checked again by the build's own compiler with the
build's own flags, whose verdict stands. A unit that forgets a standard or Qt header is therefore
not what this check sees: the build with -DCMAKE_UNITY_BUILD=OFF compiles every unit with nothing
before it. Without clang 16 every unit is checked by the build's compiler alone, as slowly as before.
Through ccache, when it is installed, a unit whose text and headers have not changed since its
last check costs a look-up.

Usage: check_units_alone.py <build folder> [jobs]   (the build must have been built: test units
use its precompiled headers and generated headers)."""

import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

UNIT_INCLUDE = re.compile(r'^#include "(.+\.(?:cpp|cc|cxx))"$', re.MULTILINE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
# ccache refuses units built with a precompiled header unless told that its defines and time
# macros may be taken as they were, and the header that each run writes anew as recent.
CCACHE_SLOPPINESS = "pch_defines,time_macros,include_file_mtime,include_file_ctime"
EXTERNAL_HEADER = "external.hxx"
# Checks a unit against a precompiled header whose templates are instantiated in the header
# (-fpch-instantiate-templates): GCC instantiates a precompiled header's templates again in each
# unit, several seconds for one that holds Qt's widget and web headers. Clang 16 is the first to
# have what the project uses of C++20 with this standard library (std::source_location, lambdas
# capturing structured bindings).
QUICK_COMPILER = "clang++-16"


class FlagSet:
    """Units compiled with the same flags, checked against one precompiled header."""

    def __init__(self, compiler, flags, directory, forced_includes, project_dirs):
        self.compiler = compiler
        self.flags = flags
        self.directory = directory
        self.forced_includes = forced_includes
        self.project_dirs = project_dirs
        self.units = []
        self.header = None  # the precompiled header's path once it is built


def split_batch_command(command):
    """The compiler and the flags of a batch's command, without its object, its batch and its
    forced includes (the build's precompiled header, returned apart)."""
    arguments = shlex.split(command)
    flags, forced = [], []
    index = 1
    while index < len(arguments):
        argument = arguments[index]
        if argument in ("-o", "-c"):
            index += 1
        elif argument == "-include":
            forced.append(arguments[index + 1])
            index += 1
        else:
            flags.append(argument)
        index += 1
    return arguments[0], flags, forced


def project_include_dirs(flags):
    """The -I folders: the project's own and generated headers, unlike the -isystem ones."""
    dirs = []
    for index, flag in enumerate(flags):
        if flag == "-I" and index + 1 < len(flags):
            dirs.append(flags[index + 1])
        elif flag.startswith("-I") and len(flag) > 2:
            dirs.append(flag[2:])
    return dirs


def flag_sets(build):
    """The units to check, grouped by the flags their batch compiles with."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    sets = {}
    for entry in entries:
        batch = entry["file"]
        if "/Unity/unity_" not in batch:
            continue  # compiled alone already
        with open(batch, encoding="utf-8") as file:
            units = UNIT_INCLUDE.findall(file.read())
        compiler, flags, forced = split_batch_command(entry["command"])
        key = (compiler, tuple(flags), tuple(forced), entry["directory"])
        if key not in sets:
            sets[key] = FlagSet(compiler, flags, entry["directory"], forced,
                                project_include_dirs(flags))
        sets[key].units.extend(units[1:])
    return [flag_set for flag_set in sets.values() if flag_set.units]


def is_c_library_header(name):
    """A C library's header (glib's among them) meets Qt's keyword macros ("signals") only
    when it comes after Qt; a unit that uses both includes it first."""
    return name.endswith(".h") and not name.startswith("Qt")


class IncludeScanner:
    """Finds, without the preprocessor, the external headers a unit reaches: those it includes
    and those the project headers it includes reach. A header found in a project folder is the
    project's, whichever brackets name it."""

    def __init__(self):
        self.includes_of = {}

    def includes(self, path):
        if path not in self.includes_of:
            try:
                with open(path, encoding="utf-8", errors="replace") as file:
                    self.includes_of[path] = INCLUDE.findall(file.read())
            except OSError:
                self.includes_of[path] = []
        return self.includes_of[path]

    @staticmethod
    def project_file(name, folders):
        for folder in folders:
            candidate = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(candidate):
                return candidate
        return None

    def external_headers(self, units, project_dirs):
        """The external headers, C libraries' first, the others in the order a compiler first
        meets them."""
        found = {}
        visited = set()

        def visit(path):
            if path in visited:
                return
            visited.add(path)
            for bracket, name in self.includes(path):
                folders = project_dirs if bracket == "<" else [os.path.dirname(path)] + project_dirs
                project = self.project_file(name, folders)
                if project:
                    visit(project)
                elif bracket == "<":
                    found[name] = None

        for unit in units:
            visit(unit)
        return sorted(found, key=lambda name: not is_c_library_header(name))


def write_external_header(build, flag_set, scanner):
    """Writes the set's header of external includes; returns its path."""
    key = "\0".join([flag_set.compiler, *flag_set.flags, *flag_set.forced_includes])
    folder = os.path.join(build, "units_alone", hashlib.sha1(key.encode()).hexdigest()[:16])
    os.makedirs(folder, exist_ok=True)
    lines = [f'#include "{forced}"' for forced in flag_set.forced_includes]
    lines += [f"#include <{name}>"
              for name in scanner.external_headers(flag_set.units, flag_set.project_dirs)]
    path = os.path.join(folder, EXTERNAL_HEADER)
    text = "\n".join(lines) + "\n"
    # Left as it is when unchanged, so that ccache finds the precompiled header built from it.
    if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
    return path


def run(command, directory):
    environment = dict(os.environ, CCACHE_SLOPPINESS=CCACHE_SLOPPINESS)
    return subprocess.run(command, cwd=directory, env=environment, capture_output=True,
                          text=True, check=False)


def quick_flags(flag_set):
    """The set's flags for the quick compiler, whose warnings are not the build's: the build's
    own compiler judges warnings, so clang's must not turn a quick check into a failure."""
    return [flag for flag in flag_set.flags if flag != "-Werror"]


def precompile(job):
    """Builds a set's precompiled header, its templates instantiated once there rather than in
    every unit; without it the set's units are checked by the build's compiler alone."""
    flag_set, header, quick, launcher = job
    result = run(launcher + [quick, *quick_flags(flag_set), "-x", "c++-header",
                             "-fpch-instantiate-templates", header, "-o", header + ".pch"],
                 flag_set.directory)
    if result.returncode == 0:
        flag_set.header = header
    else:
        print(f"note: {header} does not precompile, its units are checked without it:\n"
              f"{result.stderr}", file=sys.stderr)


def unit_commands(flag_set, quick, launcher):
    """Each unit's quick check against the set's precompiled header and its check by the build's
    own compiler with the build's flags, which alone may refuse a unit: the external headers'
    macros (Qt's "emit") reach units that never include them, and the quick compiler is not the
    build's."""
    plain = launcher + [flag_set.compiler, *flag_set.flags, "-fsyntax-only"]
    plain += [item for forced in flag_set.forced_includes for item in ("-include", forced)]
    fast = None
    if flag_set.header:
        fast = launcher + [quick, *quick_flags(flag_set), "-fsyntax-only", "-include-pch",
                           flag_set.header + ".pch"]
    for unit in flag_set.units:
        yield unit, fast and fast + [unit], plain + [unit], flag_set.directory


def check(job):
    """A unit's verdict, and whether the build's compiler had to give it."""
    unit, fast, plain, directory = job
    if fast and run(fast, directory).returncode == 0:
        return unit, 0, "", False
    result = run(plain, directory)
    return unit, result.returncode, result.stderr, True


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else len(os.sched_getaffinity(0))
    launcher = ["ccache"] if shutil.which("ccache") else []
    quick = shutil.which(QUICK_COMPILER)
    sets = flag_sets(build)
    failed = []
    checked = rechecked = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        if quick:
            scanner = IncludeScanner()
            list(pool.map(precompile, [(flag_set, write_external_header(build, flag_set, scanner),
                                        quick, launcher) for flag_set in sets]))
        else:
            print(f"note: without {QUICK_COMPILER} every unit parses every header it includes",
                  file=sys.stderr)
        units = [job for flag_set in sets for job in unit_commands(flag_set, quick, launcher)]
        for unit, code, errors, by_build_compiler in pool.map(check, units):
            checked += 1
            rechecked += by_build_compiler
            if code != 0:
                failed.append(unit)
                print(f"{unit} does not compile on its own:\n{errors}", file=sys.stderr)
    print(f"{checked - len(failed)} passed, {len(failed)} failed "
          f"({rechecked} checked by the build's compiler)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
