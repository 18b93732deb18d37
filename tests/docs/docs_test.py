#!/usr/bin/env python3
"""Checks that README.md and docs/*.md point at what exists:

- every relative link and picture names a file or folder of the checkout, and a link to a
  heading (page.md#heading, #heading) a heading of that page;
- every path of the checkout they name (scripts/..., src/..., tests/..., tools/..., ...)
  exists;
- every option they name (--flag) and every environment variable of the program and its
  scripts (QERNO_...) is read somewhere in the sources: the scripts, the programs, the
  tests, the benchmarks and the build.

    docs_test.py <checkout>

It first checks itself on a small folder of broken documents, each of which it must
report, so that a check that reports nothing is known to look."""
import os
import pathlib
import re
import sys
import tempfile

# The folders of the checkout a document may name, and where options are read.
TOP_FOLDERS = ("src", "tests", "tools", "bench", "cmake", "fuzz", "resources", "forms", "scripts", "docs", ".ci")
SOURCE_FOLDERS = ("src", "tests", "tools", "bench", "cmake", "fuzz", "scripts", ".ci")
SOURCE_FILES = ("CMakeLists.txt",)
SOURCE_SUFFIXES = {"", ".cpp", ".h", ".c", ".py", ".cmake", ".txt", ".sh", ".json", ".ini"}

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
IMG = re.compile(r"<img\s[^>]*src=\"([^\"]+)\"", re.I)
PATH = re.compile(r"(?<![\w./-])((?:%s)/[\w./\-]*)" % "|".join(re.escape(f) for f in TOP_FOLDERS))
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9]*(?:[-_][a-z0-9]+)*)")
VARIABLE = re.compile(r"\b(QERNO_[A-Z0-9_]*[A-Z0-9])\b")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def documents(top):
    found = [top / "README.md"]
    found += sorted((top / "docs").rglob("*.md"))
    return [d for d in found if d.is_file()]


def slug(text):
    """The anchor a heading gets: lower case, its punctuation dropped, spaces as hyphens."""
    text = re.sub(r"`|\*|_(?=\W)|(?<=\W)_", "", text.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(document):
    seen = {}
    out = set()
    in_fence = False
    for line in document.read_text(encoding="utf-8").splitlines():
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        m = None if in_fence else HEADING.match(line)
        if not m:
            continue
        base = slug(m.group(2))
        n = seen.get(base, 0)
        seen[base] = n + 1
        out.add(base if n == 0 else "%s-%d" % (base, n))
    return out


class Sources:
    """The options and variables the sources name, each as it is written there."""

    def __init__(self, text):
        self.options = set(OPTION.findall(text))
        self.variables = set(VARIABLE.findall(text))


def source_text(top, skip):
    """Every text file of the sources, as one string to search."""
    parts = []
    paths = [top / f for f in SOURCE_FILES]
    for folder in SOURCE_FOLDERS:
        base = top / folder
        if not base.is_dir():
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            # Fuzz corpora are bytes, not sources.
            dirnames[:] = [d for d in dirnames if d != "corpus"]
            paths += [pathlib.Path(dirpath) / f for f in filenames]
    for path in paths:
        if not path.is_file() or path.resolve() == skip or path.suffix not in SOURCE_SUFFIXES:
            continue
        try:
            parts.append(path.read_text(encoding="utf-8", errors="replace"))
        except OSError:
            continue
    return Sources("\n".join(parts))


def check(top, sources):
    """The problems of the documents of `top`, one text each."""
    problems = []
    anchor_cache = {}

    def anchors_of(document):
        key = document.resolve()
        if key not in anchor_cache:
            anchor_cache[key] = anchors(document)
        return anchor_cache[key]

    for document in documents(top):
        name = document.relative_to(top).as_posix()
        in_fence = False
        for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
            where = "%s:%d" % (name, number)
            fence = bool(FENCE.match(line))
            if fence:
                in_fence = not in_fence
            targets = [] if in_fence or fence else LINK.findall(line) + IMG.findall(line)
            for target in targets:
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # http:, https:, mailto:
                path_part, _, anchor = target.partition("#")
                linked = (document.parent / path_part) if path_part else document
                if not linked.exists():
                    problems.append("%s: the link %s names no file" % (where, target))
                    continue
                if anchor and linked.suffix == ".md" and anchor not in anchors_of(linked):
                    problems.append("%s: the link %s names no heading of %s" % (where, target, linked.name))
            for path in PATH.findall(line):
                path = path.rstrip(".,;:")
                if not path or "..." in path or path.endswith("/."):
                    continue
                if not (top / path).exists():
                    problems.append("%s: %s is no path of the checkout" % (where, path))
            for option in OPTION.findall(line):
                if option not in sources.options:
                    problems.append("%s: the option %s is read by no script or program" % (where, option))
            for variable in VARIABLE.findall(line):
                if variable not in sources.variables:
                    problems.append("%s: the variable %s is read by no script or program" % (where, variable))
    return problems


def self_test():
    """The checker on a folder of broken documents: each fault must be reported."""
    with tempfile.TemporaryDirectory() as folder:
        top = pathlib.Path(folder)
        (top / "docs").mkdir()
        (top / "scripts").mkdir()
        (top / "scripts" / "demo").write_text("#!/bin/sh\n# --headless QERNO_DEMO_START\n")
        (top / "docs" / "page.md").write_text("# A page\n\n## Its part\n\nText.\n", encoding="utf-8")
        (top / "docs" / "picture.png").write_bytes(b"")
        good = (
            "# Front\n\n"
            "[page](docs/page.md) [part](docs/page.md#its-part) [here](#front)\n"
            "![picture](docs/picture.png) [web](https://example.org/x)\n"
            "`scripts/demo --headless` with QERNO_DEMO_START set.\n"
            "```\nscripts/demo --headless\n```\n"
        )
        (top / "README.md").write_text(good, encoding="utf-8")
        sources = source_text(top, pathlib.Path(__file__).resolve())
        if check(top, sources):
            return ["self-test: sound documents reported: %s" % check(top, sources)]
        faults = {
            "a broken link": "[gone](docs/gone.md)",
            "a missing picture": "![gone](docs/gone.png)",
            "a heading that is not there": "[part](docs/page.md#no-such-part)",
            "a missing script": "run scripts/no-such-script",
            "an unknown option": "scripts/demo --no-such-option",
            "an unknown variable": "QERNO_NO_SUCH_VARIABLE=1 scripts/demo",
        }
        problems = []
        for what, line in faults.items():
            (top / "README.md").write_text(good + line + "\n", encoding="utf-8")
            if not check(top, sources):
                problems.append("self-test: %s was not reported" % what)
        return problems


def main():
    if len(sys.argv) != 2:
        print("usage: docs_test.py <checkout>", file=sys.stderr)
        return 2
    problems = self_test()
    top = pathlib.Path(sys.argv[1]).resolve()
    problems += check(top, source_text(top, pathlib.Path(__file__).resolve()))
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print("docs: %d documents, every link, path, option and variable found" % len(documents(top)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
