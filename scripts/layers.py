#!/usr/bin/env python3
"""Prints the include graph between the source folders and checks it against the layers.

Each folder may include its own headers and those of the folders it stands on (directly or
through a folder below it). An include that points up or sideways, or a cycle, fails the check.
tests/, tools/, bench/ and fuzz/ may use everything and are left out.
"""
import os
import re
import sys

# Each folder and the folders it stands on directly.
LAYERS = {
    "platform": [],
    "resources": [],
    "mounting": ["platform", "resources"],
    "audio": ["mounting"],
    "formats/cue": ["audio", "mounting"],
    "formats": ["mounting"],
    "dispatch": ["formats", "formats/cue"],
    "driver_channel": ["dispatch"],
    "install": ["driver_channel"],
    "app": ["install"],
    "vdrive": ["mounting", "platform", "driver_channel/protocol.h"],
}
EXEMPT = ("tests", "tools", "bench", "fuzz", "build", "cmake", "scripts")


def folder_of(path):
    """The layer a file belongs to: the longest folder of LAYERS it lies in."""
    best = None
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def below(layer):
    """Every folder (and single header) that layer may include, itself included."""
    seen, todo = {layer}, [layer]
    while todo:
        for dep in LAYERS.get(todo.pop(), []):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def main(root):
    edges = {}
    faults = []
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        if rel_top != "." and (rel_top.split(os.sep)[0] in EXEMPT or rel_top.startswith(".")):
            dirs[:] = []
            continue
        for name in files:
            if not name.endswith((".cpp", ".h", ".inc")):
                continue
            path = os.path.normpath(os.path.join(rel_top, name))
            source = folder_of(path)
            if source is None:
                continue
            with open(os.path.join(root, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if not m:
                        continue
                    target = folder_of(m.group(1))
                    if target is None or target == source:
                        continue
                    edges.setdefault(source, set()).add(target)
                    allowed = below(source)
                    if target not in allowed and m.group(1) not in allowed:
                        faults.append(f"{path}:{number}: {source} includes {m.group(1)}")
    for source in sorted(edges):
        print(f"{source} -> {', '.join(sorted(edges[source]))}")
    # A cycle among the edges (which the check above already forbids, but say it plainly).
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in edges.get(node, ()):
            if state.get(nxt) == 1:
                faults.append("cycle: " + " -> ".join(trail + [node, nxt]))
            elif nxt not in state:
                visit(nxt, trail + [node])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [])
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layers", file=sys.stderr)
        return 1
    print("The folders include only downward.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
