#!/usr/bin/env python3
"""Writes a manual page (roff, man macros) from its text source in docs/man.

Usage: make_manpage.py SOURCE VERSION OUTPUT

The source is plain text in a few forms of its own:
  first line      NAME SECTION: the page's title and section ("Tavrolinde 1")
  # HEADING       a section heading (NAME, SYNOPSIS, DESCRIPTION, ...)
  - term: text    a term and its description; lines indented below it continue the text
  4 blanks first  an example line, shown as it is
  an empty line   ends a paragraph
  **bold**, _italic_ inside text
Standard library only.
"""

import re
import sys


def inline(text: str) -> str:
    """Escapes roff's specials, then turns **x** into bold and _x_ into italic."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    text = re.sub(r"\*\*(.+?)\*\*", r"\\fB\1\\fR", text)
    text = re.sub(r"(?<![A-Za-z0-9])_(.+?)_(?![A-Za-z0-9])", r"\\fI\1\\fR", text)
    return text


def line_start(text: str) -> str:
    """A text line that begins with a dot or an apostrophe would be read as a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def convert(source: str, version: str) -> str:
    lines = source.splitlines()
    title, section = lines[0].split()
    out = [f'.TH "{title.upper()}" "{section}" "" "{title} {version}" "User Commands"']
    example = False
    for line in lines[1:]:
        if line.startswith("    ") and line.strip():
            if not example:
                out += [".PP", ".nf", ".RS 4"]
                example = True
            out.append(line_start(inline(line[4:])))
            continue
        if example:
            out += [".RE", ".fi"]
            example = False
        if not line.strip():
            out.append(".PP")
        elif line.startswith("# "):
            out.append(f'.SH "{line[2:].strip()}"')
        elif line.startswith("- ") and ": " in line:
            term, text = line[2:].split(": ", 1)
            out += [".TP", line_start(inline(term)), line_start(inline(text))]
        else:
            out.append(line_start(inline(line.strip())))
    if example:
        out += [".RE", ".fi"]
    # A paragraph mark right after a heading or before a term adds nothing.
    cleaned = []
    for line in out:
        if line == ".PP" and cleaned and (cleaned[-1].startswith((".SH", ".PP", ".TH"))):
            continue
        if (line == ".TP" or line.startswith(".SH")) and cleaned and cleaned[-1] == ".PP":
            cleaned.pop()
        cleaned.append(line)
    return "\n".join(cleaned) + "\n"


def main() -> int:
    source_path, version, output_path = sys.argv[1:4]
    with open(source_path, encoding="utf-8") as source:
        page = convert(source.read(), version)
    with open(output_path, "w", encoding="utf-8") as output:
        output.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
