#!/usr/bin/env python3
"""Checks that the folders of Source/ include one another only downwards.

Each folder may include its own files and those of the folders below it:

    session -> platform -> instrument -> analysis -> project, export -> processor -> editor, app

(PluginEditor.* counts as the editor; the editor and app/ may use each other; project/ and export/
stand side by side and do not). A quoted include is resolved the way the compiler finds it:
beside the including file first, then from Source/. An edge that goes the wrong way fails the
check unless it is listed in KNOWN_EXCEPTIONS below, with the reason it is still there; an
exception that no longer occurs fails the check too, so that the list only ever shrinks.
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
    ("analysis/AutoTrim.cpp", "processor/TanvoAudioProcessor.h"): "defines processor members (Auto Trim)",
    ("analysis/CellProcessing.cpp", "processor/TanvoAudioProcessor.h"): "defines processor members (cell processing)",
    ("analysis/Dynamics.cpp", "processor/TanvoAudioProcessor.h"): "defines processor members (Dynamics)",
    ("analysis/LayoutFitting.h", "processor/TanvoAudioProcessor.h"): "declares helpers of the processor's static layout fits",
    ("analysis/SampleBuilding.cpp", "processor/TanvoAudioProcessor.h"): "defines buildSampleSlice and the floor-gain rule",
    ("analysis/StemsImport.cpp", "processor/TanvoAudioProcessor.h"): "defines the stems import members",
    ("analysis/StoringSamples.cpp", "processor/TanvoAudioProcessor.h"): "defines the sample-storing members",
    ("processor/TanvoAudioProcessor.cpp", "PluginEditor.h"): "createEditor builds the editor",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


# The editor and the application shell sit together on top and may use each other.
PEERS = {"editor", "app"}


def allowed(own, target):
    if own == target or LAYERS[target] < LAYERS[own]:
        return True
    return own in PEERS and target in PEERS


def layer_of(relative):
    parts = relative.parts
    if len(parts) == 1:
        return "editor" if parts[0].startswith("PluginEditor.") else None
    return parts[0]


def main():
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "Source")
    source = source.resolve()
    failures = []
    seen = set()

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
            if target_layer not in LAYERS or allowed(own, target_layer):
                continue
            edge = (relative.as_posix(), target.relative_to(source).as_posix())
            if edge in KNOWN_EXCEPTIONS:
                seen.add(edge)
                continue
            failures.append(f"{edge[0]}:{number}: {own} must not include {edge[1]} ({target_layer})")

    for edge in sorted(set(KNOWN_EXCEPTIONS) - seen):
        failures.append(f"{edge[0]}: listed exception to {edge[1]} no longer occurs: remove it from the list")

    for failure in failures:
        print(failure)

    print(f"include layers: {len(failures)} problem(s), {len(seen)} known exception(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
