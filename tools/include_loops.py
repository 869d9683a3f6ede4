#!/usr/bin/env python3
"""Lists the include loops of a source folder and fails when there is one.

A header and its source are one unit (a.h and a.cpp): a.cpp including b.h and b.h
including a.h is a loop, since neither pair can be read or built without the other.
Only quoted includes of files inside the folder count.

  tools/include_loops.py <repository root> <folder>   (for example: . app)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def units(root: pathlib.Path, folder: str) -> dict[str, set[str]]:
    edges: dict[str, set[str]] = {}
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        unit = str(path.relative_to(root).with_suffix(""))
        edges.setdefault(unit, set())
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            if not included.startswith(folder + "/"):
                continue
            target = str(pathlib.PurePath(included).with_suffix(""))
            if target != unit and (root / included).exists():
                edges[unit].add(target)
    return edges


def loops(edges: dict[str, set[str]]) -> list[list[str]]:
    """Tarjan's strongly connected components of more than one unit."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    found: list[list[str]] = []
    counter = 0

    def visit(start: str) -> None:
        nonlocal counter
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    parent = work[-1][0]
                    low[parent] = min(low[parent], low[unit])
                if low[unit] == index[unit]:
                    component = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.append(member)
                        if member == unit:
                            break
                    if len(component) > 1:
                        found.append(sorted(component))
            elif child not in index:
                index[child] = low[child] = counter
                counter += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(edges.get(child, ())))))
            elif child in on_stack:
                low[unit] = min(low[unit], index[child])

    for unit in sorted(edges):
        if unit not in index:
            visit(unit)
    return found


def main() -> int:
    root, folder = pathlib.Path(sys.argv[1]), sys.argv[2].strip("/")
    found = loops(units(root, folder))
    for component in found:
        print("include loop: " + " <-> ".join(component))
    if not found:
        print(f"no include loop in {folder}/")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
