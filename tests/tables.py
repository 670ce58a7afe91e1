#!/usr/bin/python3
# SPDX-License-Identifier: Zlib
"""tables.py BUILD: the one reader of the project's tables, sdl-stacks.txt and
architectures.txt, which configure runs. A table is one row a line, words
separated by blanks; the comment "# name COLUMN..." names the columns; other
comments and blank lines are not rows. It finds each architecture's SDL 1.2
stacks installed here and writes, in the folder BUILD, what the scripts read:
architectures.tsv (name, elf, qemu, releases) and, for each architecture
with a stack, sdl-stacks.tsv (the machine's own) or sdl-stacks-ARCH.tsv
(name, the LD_LIBRARY_PATH that selects it, what it is). For CMake it prints
the tables as variables: host, architectures, ROW_COLUMN for every row (a
column's "-" is "_" there), ARCH_stacks and ARCH_STACK_env."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def table(name):
    """The rows of tests/NAME by their names, each a dict by column."""
    columns, rows = [], {}
    with open(os.path.join(HERE, name)) as lines:
        for number, line in enumerate(lines, 1):
            words = line.split()
            if line.startswith("# name "):
                columns = words[1:]
            elif words and not words[0].startswith("#"):
                if len(words) != len(columns):
                    sys.exit(f"tests/{name}:{number}: {len(words)} words, the header names {len(columns)} columns")
                rows[words[0]] = dict(zip(columns, words))
    return rows


def run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout.strip()


def source_of(path):
    """The source package and version of the package that owns PATH ("" if none)."""
    if not os.path.exists(path):
        return ""
    package = run("dpkg-query", "-S", os.path.realpath(path)).split(": ")[0]
    return run("dpkg-query", "-W", "-f=${source:Package} ${source:Version}", package) if package else ""


def stacks(arch, rows):
    """The stacks of ROWS installed for ARCH: (name, folder that selects it, what it is).
    In each folder that has a libSDL-1.2, the first row whose every library is
    installed from its source: libSDL-1.2 from that folder, the ones it loads
    from the system's."""
    libdir = "/usr/lib/" + run("dpkg-architecture", "-a" + arch, "-qDEB_HOST_MULTIARCH")
    found = []
    for folder in sorted({row["folder"] for row in rows.values()}):
        path = "" if folder == "-" else f"{libdir}/{folder}"
        if not os.path.exists(f"{path or libdir}/libSDL-1.2.so.0"):
            continue
        owner = lambda lib: source_of(f"{path or libdir if lib == 'libSDL-1.2.so.0' else libdir}/{lib}")  # noqa: E731
        for row in rows.values():
            owners = [owner(lib) for lib in row["libraries"].split(",")]
            if [o.split(" ")[0] for o in owners] == row["sources"].split(","):
                found.append((row["name"], path, " over ".join(owners)))
                break
        else:
            seen = {lib: owner(lib) for row in rows.values() for lib in row["libraries"].split(",")}
            sys.exit(f"tables.py: no row of tests/sdl-stacks.txt describes {path or libdir}/libSDL-1.2.so.0 "
                     f"(installed: {seen}): add one")
    return found


def main(build):
    arches, sdl = table("architectures.txt"), table("sdl-stacks.txt")
    host = run("dpkg-architecture", "-qDEB_HOST_ARCH")
    if host not in arches:
        sys.exit(f"tables.py: no row of tests/architectures.txt describes {host}: add one")
    cmake = [("host", host), ("architectures", ";".join(arches))]
    for row in [*arches.values(), *sdl.values()]:
        cmake += [(f"{row['name']}_{column.replace('-', '_')}", value) for column, value in row.items()]
    with open(os.path.join(build, "architectures.tsv"), "w") as tsv:
        tsv.writelines(f"{a['name']}\t{a['elf']}\t{a['qemu']}\t{a['releases']}\n" for a in arches.values())
    for arch in arches:
        found = stacks(arch, sdl)
        if not found:
            continue
        with open(os.path.join(build, "sdl-stacks.tsv" if arch == host else f"sdl-stacks-{arch}.tsv"), "w") as tsv:
            tsv.writelines(f"{name}\t{path}\t{what}\n" for name, path, what in found)
        cmake.append((f"{arch}_stacks", ";".join(name for name, _, _ in found)))
        cmake += [(f"{arch}_{name}_env", f"LD_LIBRARY_PATH={path}") for name, path, _ in found]
        print("\n".join(f'message(STATUS "SDL 1.2 stack {name} for {arch}: {what}")' for name, _, what in found))
    print("\n".join(f"set({name} {json.dumps(value)})" for name, value in cmake))


if __name__ == "__main__":
    main(sys.argv[1])
