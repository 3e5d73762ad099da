#!/usr/bin/python3
"""Checks the direction of the product's #include lines against include_order.

Reads every C++ source (.h, .cpp) under the folders that include_order names
(the checker's library, explain/ and the campaign), not the tests, and fails,
naming the file, the line and the include, where a file includes a header of
a layer below its own, a project header that lies in no layer, or a header
not spelled from the project's root; or where a source lies in no layer.
Usage: include_direction.py PROJECT_ROOT [ORDER_FILE]
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_order(path):
    """The layers, earliest first: each a list of its folders (or files)."""
    layers = []
    with open(path, encoding="utf-8") as order:
        for line in order:
            line = line.split("#", 1)[0].split()
            if line:
                layers.append([entry.rstrip("/") for entry in line])
    return layers


def layer_of(path, entries):
    """The layer of `path` (a file's path from the root), by the longest entry
    that is the path or a folder holding it; None where there is none."""
    best = None
    for entry, layer in entries.items():
        if path == entry or path.startswith(entry + "/"):
            if best is None or len(entry) > len(best):
                best = entry
    return (entries[best], best) if best is not None else (None, None)


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = sys.argv[1]
    order_path = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "include_order")
    layers = read_order(order_path)
    entries = {entry: k for k, layer in enumerate(layers) for entry in layer}
    scanned = sorted({entry.split("/", 1)[0] for entry in entries})
    top_folders = {name for name in os.listdir(root)
                   if os.path.isdir(os.path.join(root, name)) and not name.startswith(".")}
    order_name = os.path.relpath(order_path, root)

    faults = []
    files = 0
    includes = 0
    for top in scanned:
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                files += 1
                own, own_entry = layer_of(path, entries)
                if own is None:
                    faults.append(f"{path}: lies in no layer of {order_name}")
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quote, header = match.groups()
                        closing = ">" if quote == "<" else '"'
                        shown = f"#include {quote}{header}{closing}"
                        first = header.split("/", 1)[0]
                        if "/" not in header or first not in top_folders:
                            if quote == '"':
                                faults.append(f"{path}:{number}: {shown}: not spelled from the "
                                              "project's root")
                            continue  # a system header
                        includes += 1
                        target, target_entry = layer_of(header, entries)
                        if target is None:
                            faults.append(f"{path}:{number}: {shown}: {first}/ lies in no layer "
                                          f"of {order_name}")
                        elif target > own:
                            faults.append(f"{path}:{number}: {shown}: {own_entry} may not include "
                                          f"{target_entry}, a layer below it in {order_name}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) in the direction of the includes ({order_name})")
        return 1
    print(f"{files} sources, {includes} project includes: all follow {order_name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
