#!/usr/bin/env python3
"""Writes the user's guide as one HTML page, for a bundle whose users open it with a double click.

Usage: make_guide_html.py SOURCE VERSION OUTPUT

The source is Markdown in the forms that docs/USER_GUIDE.md uses:
  # / ## / ### heading        headings
  - item, 1. item             lists; a line indented below an item continues it
  | a | b | and |---|         tables, the first row the head
  ``` ... ``` or 4 blanks     code, shown as it is
  `code`, **bold**            inside text; a grave accent between two letters (the programs'
                              own "can`t") is a character, not the start of code
  <!-- ... -->                comments, left out
  anything else               paragraphs, ended by an empty line
Standard library only.
"""

import html
import re
import sys

CODE_SPAN = re.compile(r"(?<![A-Za-z])`([^`]+)`")
BOLD = re.compile(r"\*\*(.+?)\*\*")
ORDERED = re.compile(r"\d+\. ")
STYLE = """body { font-family: sans-serif; max-width: 50em; margin: 2em auto; padding: 0 1em;
       line-height: 1.45; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
code { font-family: Consolas, monospace; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.6em; text-align: left; }"""


def inline(text: str) -> str:
    """Escapes the text and marks bold and code spans; code keeps its text as it is. The spans
    are held aside while the rest is escaped, so that bold may hold code."""
    codes = []

    def hold(match: re.Match) -> str:
        codes.append(match.group(1))
        return f"\0{len(codes) - 1}\0"

    def code(match: re.Match) -> str:
        return f"<code>{html.escape(codes[int(match.group(1))], quote=False)}</code>"

    text = BOLD.sub(r"<strong>\1</strong>", html.escape(CODE_SPAN.sub(hold, text), quote=False))
    return re.sub(r"\0(\d+)\0", code, text)


def list_marker(line: str) -> str:
    """The list that a line begins an item of: "ul", "ol" or ""."""
    if line.startswith("- "):
        return "ul"
    return "ol" if ORDERED.match(line) else ""


def table_cells(line: str) -> list:
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def convert(source: str) -> list:
    lines = source.splitlines()
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("<!--"):
            while "-->" not in lines[i]:
                i += 1
            i += 1
        elif line.startswith("```"):
            end = i + 1
            while not lines[end].startswith("```"):
                end += 1
            out.append("<pre><code>" + html.escape("\n".join(lines[i + 1:end]), quote=False) +
                       "</code></pre>")
            i = end + 1
        elif line.startswith("    "):
            end = i
            while end < len(lines) and (lines[end].startswith("    ") or not lines[end].strip()):
                end += 1
            while not lines[end - 1].strip():
                end -= 1
            code = "\n".join(text[4:] for text in lines[i:end])
            out.append("<pre><code>" + html.escape(code, quote=False) + "</code></pre>")
            i = end
        elif line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            out.append(f"<h{level}>{inline(line[level:].strip())}</h{level}>")
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                if not re.fullmatch(r"[|\-: ]+", lines[i]):
                    rows.append(table_cells(lines[i]))
                i += 1
            out.append("<table>")
            out.append("<tr>" + "".join(f"<th>{inline(c)}</th>" for c in rows[0]) + "</tr>")
            for row in rows[1:]:
                out.append("<tr>" + "".join(f"<td>{inline(c)}</td>" for c in row) + "</tr>")
            out.append("</table>")
        elif list_marker(line):
            kind = list_marker(line)
            out.append(f"<{kind}>")
            while i < len(lines) and list_marker(lines[i]) == kind:
                item = [lines[i].split(" ", 1)[1]]
                i += 1
                while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                    item.append(lines[i].strip())
                    i += 1
                out.append(f"<li>{inline(' '.join(item))}</li>")
            out.append(f"</{kind}>")
        else:
            paragraph = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(
                    ("#", "|", "```", "<!--")) and not list_marker(lines[i]):
                paragraph.append(lines[i].strip())
                i += 1
            out.append(f"<p>{inline(' '.join(paragraph))}</p>")
    return out


def page(source: str, version: str) -> str:
    body = convert(source)
    title = re.sub(r"<[^>]+>", "", body[0]) if body and body[0].startswith("<h1>") else "Guide"
    head = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
            f"<title>{title} ({html.escape(version)})</title>", f"<style>\n{STYLE}\n</style>",
            "</head>", "<body>"]
    return "\n".join(head + body + [f"<p><small>Version {html.escape(version)}</small></p>",
                                    "</body>", "</html>"]) + "\n"


def main() -> int:
    source, version, output = sys.argv[1:4]
    with open(source, encoding="utf-8") as text:
        content = text.read()
    with open(output, "w", encoding="utf-8", newline="\r\n") as result:
        result.write(page(content, version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
