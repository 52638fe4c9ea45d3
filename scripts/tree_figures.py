#!/usr/bin/env python3
"""Prints the patcher tree's figures: product files in patcher/ and its subfolders, the longest
chain of #includes that stays inside patcher/, pure-virtual functions, the largest file and the
total number of lines.

Usage: scripts/tree_figures.py [REPO_ROOT]   (the repository this script sits in by default)
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
PURE_VIRTUAL = re.compile(r'\bvirtual\b[^;{}]*?\)\s*(?:const\s*)?(?:noexcept\s*)?=\s*0\s*;')


def product_files(root):
    return sorted(p for p in (root / "patcher").rglob("*") if p.suffix in (".cpp", ".h"))


def include_graph(root, files):
    """The include edges among patcher files, by path relative to the repository."""
    names = {p.relative_to(root).as_posix() for p in files}
    graph = {}
    for path in files:
        name = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8")
        graph[name] = [i for i in INCLUDE.findall(text) if i in names]
    return graph


def longest_chain(graph):
    """The longest include path (counted in files), found by depth-first search with memo."""
    memo = {}

    def chain(node, visiting):
        if node in memo:
            return memo[node]
        if node in visiting:  # a cycle would be a build fault; do not loop on it
            return [node]
        visiting.add(node)
        best = [node]
        for child in graph.get(node, []):
            candidate = [node] + chain(child, visiting)
            if len(candidate) > len(best):
                best = candidate
        visiting.discard(node)
        memo[node] = best
        return best

    return max((chain(n, set()) for n in graph), key=len, default=[])


def folder_of(name):
    """patcher/steps/check.h -> steps; a file at the top of patcher/ -> top."""
    parts = name.split("/")
    return parts[1] if len(parts) > 2 else "top"


# What each folder may include besides itself; the top's headers (the run's context, outcomes and
# screen) are the common ground of setup/ and steps/, while only the top's run.cpp uses the steps.
ALLOWED = {"files": set(), "disc_target": {"files"}, "patch_formats": {"files"},
           "setup": {"files", "disc_target", "patch_formats", "top"},
           "steps": {"files", "setup", "top"},
           "top": {"files", "setup", "steps", "patch_formats"}}


def folder_edges(graph):
    """The include edges between folders, and those that run against the one direction."""
    edges, wrong = set(), []
    for source, targets in graph.items():
        for target in targets:
            a, b = folder_of(source), folder_of(target)
            if a == b:
                continue
            edges.add((a, b))
            top_header = a == "top" and source.endswith(".h") and b in ("setup", "steps")
            if b not in ALLOWED[a] or top_header:
                wrong.append(f"{source} -> {target}")
    return sorted(edges), wrong


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    files = product_files(root)
    lines = {p: len(p.read_text(encoding="utf-8").splitlines()) for p in files}
    folders = sorted({p.parent.relative_to(root).as_posix() for p in files})
    pure = sum(len(PURE_VIRTUAL.findall(p.read_text(encoding="utf-8"))) for p in files)
    graph = include_graph(root, files)
    chain = longest_chain(graph)
    edges, wrong = folder_edges(graph)
    largest = max(files, key=lambda p: lines[p])
    print(f"product files in patcher/: {len(files)} in {len(folders)} folders ({', '.join(folders)})")
    print(f"longest include chain inside patcher/: {len(chain)} files")
    print("  " + " -> ".join(Path(c).name for c in chain))
    print("folder dependencies: " + ", ".join(f"{a} -> {b}" for a, b in edges))
    print(f"includes against the direction: {len(wrong)}")
    for edge in wrong:
        print("  " + edge)
    print(f"pure-virtual functions: {pure}")
    print(f"largest file: {largest.relative_to(root).as_posix()} ({lines[largest]} lines)")
    print(f"total lines: {sum(lines.values())}")


if __name__ == "__main__":
    main()
