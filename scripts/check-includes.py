#!/usr/bin/env python3
"""Checks that the folders of Source/ include one another only downwards.

Each folder may include its own files and those of the folders below it:

    session -> platform -> instrument -> analysis -> project, export -> processor -> editor, app

(PluginEditor.* counts as the editor; the editor and app/ may use each other; project/ and export/
stand side by side and do not). Inside editor/, each screen has a folder that may include its own
files and the shared folders (frame/, look/, dialogs/) but not another screen's; the shared folders
include only one another; the editor class itself (PluginEditor*) ties them all together. A quoted include is resolved the way the compiler finds it:
beside the including file first, then from Source/. An edge that goes the wrong way fails the
check unless it is listed in KNOWN_EXCEPTIONS below, with the reason it is still there; an
exception that no longer occurs fails the check too, so that the list only ever shrinks.
Inside editor/, no two modules (a header and its source) may use each other in a loop, directly
or through others.
"""

import pathlib
import re
import sys

LAYERS = {
    "session": 0,
    "platform": 1,
    "instrument": 2,
    "analysis": 3,
    "project": 4,
    "export": 4,
    "processor": 5,
    "editor": 6,
    "app": 6,
}

# (including file, included file) -> why the edge is still there.
KNOWN_EXCEPTIONS = {
}

EDITOR_SHARED = {"frame", "look", "dialogs"}
EDITOR_SCREENS = {"matrix", "infopanel", "importreview", "export", "instrument", "settings"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


# The editor and the application shell sit together on top and may use each other.
PEERS = {"editor", "app"}


def allowed(own, target):
    if own == target or LAYERS[target] < LAYERS[own]:
        return True
    return own in PEERS and target in PEERS


def editor_folder(relative):
    """The folder of an editor file ("matrix", "frame" ...), "class" for PluginEditor*, else None."""
    parts = relative.parts
    if len(parts) == 1 and parts[0].startswith("PluginEditor"):
        return "class"
    if parts[0] == "editor":
        return parts[1] if len(parts) > 2 else "loose"
    return None


def editor_allowed(own, target):
    if own == "class" or own == target:
        return True
    if target == "class":
        return False
    if own in EDITOR_SCREENS or own in EDITOR_SHARED:
        return target in EDITOR_SHARED
    return False


def layer_of(relative):
    parts = relative.parts
    if len(parts) == 1:
        return "editor" if parts[0].startswith("PluginEditor") else None
    return parts[0]


def editor_module(source, path):
    relative = path.relative_to(source)
    return relative.with_suffix("").as_posix()


def editor_loops(edges):
    """The groups of editor modules that include one another in a loop (Tarjan's components)."""
    index, low, stack, on_stack, loops = {}, {}, [], set(), []

    def visit(start):
        # Iterative, so that a long chain of modules cannot exhaust Python's recursion limit.
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, targets = work[-1]
            advanced = False
            for target in targets:
                if target not in index:
                    index[target] = low[target] = len(index)
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(edges.get(target, ())))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    loops.append(sorted(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return loops


def main():
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "Source")
    source = source.resolve()
    failures = []
    seen = set()
    editor_edges = {}

    for path in sorted(source.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inl"):
            continue
        relative = path.relative_to(source)
        own = layer_of(relative)
        if own not in LAYERS:
            continue

        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            target = None
            for candidate in (path.parent / name, source / name):
                if candidate.exists():
                    target = candidate.resolve()
                    break
            if target is None or source not in target.parents:
                continue
            target_layer = layer_of(target.relative_to(source))
            if relative.parts[0] == "editor" and target.relative_to(source).parts[0] == "editor":
                module, target_module = editor_module(source, path), editor_module(source, target)
                if module != target_module:
                    editor_edges.setdefault(module, set()).add(target_module)
            if own == "editor" and target_layer == "editor":
                own_folder = editor_folder(relative)
                target_folder = editor_folder(target.relative_to(source))
                if editor_allowed(own_folder, target_folder):
                    continue
                edge = (relative.as_posix(), target.relative_to(source).as_posix())
                if edge in KNOWN_EXCEPTIONS:
                    seen.add(edge)
                    continue
                failures.append(f"{edge[0]}:{number}: editor/{own_folder} must not include {edge[1]} ({target_folder})")
                continue
            if target_layer not in LAYERS or allowed(own, target_layer):
                continue
            edge = (relative.as_posix(), target.relative_to(source).as_posix())
            if edge in KNOWN_EXCEPTIONS:
                seen.add(edge)
                continue
            failures.append(f"{edge[0]}:{number}: {own} must not include {edge[1]} ({target_layer})")

    for path in sorted((source / "editor").iterdir()) if (source / "editor").is_dir() else []:
        if path.is_file():
            failures.append(f"editor/{path.name}: every editor file belongs to a folder (a screen's, frame, look or dialogs)")
        elif path.name not in EDITOR_SHARED | EDITOR_SCREENS:
            failures.append(f"editor/{path.name}/: not a known editor folder: add it to the lists above")

    for group in editor_loops(editor_edges):
        failures.append("editor modules include one another in a loop: " + " -> ".join(group))

    for edge in sorted(set(KNOWN_EXCEPTIONS) - seen):
        failures.append(f"{edge[0]}: listed exception to {edge[1]} no longer occurs: remove it from the list")

    for failure in failures:
        print(failure)

    print(f"include layers: {len(failures)} problem(s), {len(seen)} known exception(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
