#!/usr/bin/env python3
"""The user's guide as HTML (scripts/make_guide_html.py): each form of the guide's Markdown, and
the guide itself, whose every heading and code block must reach the page with no Markdown left.

Usage: guide_html_test.py ROOT
"""

import html
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import make_guide_html  # noqa: E402

CASES = [
    ("## Names and encodings", ["<h2>Names and encodings</h2>"]),
    ("A `x < y` & **bold `0x0`** text\ngoes on.",
     ["<p>A <code>x &lt; y</code> &amp; <strong>bold <code>0x0</code></strong> text goes on.</p>"]),
    # The programs' own grave accent is a character; a span after it is still a span.
    ('"can`t open source file" and `.\\game.bin`',
     ['<p>"can`t open source file" and <code>.\\game.bin</code></p>']),
    ("- one\n  more\n- two", ["<ul>", "<li>one more</li>", "<li>two</li>", "</ul>"]),
    ("1. first\n   more\n2. second", ["<ol>", "<li>first more</li>", "<li>second</li>", "</ol>"]),
    ("| Type | What |\n|---|---|\n| `-0` | rebuild |",
     ["<table>", "<tr><th>Type</th><th>What</th></tr>",
      "<tr><td><code>-0</code></td><td>rebuild</td></tr>", "</table>"]),
    ("<!-- recipe: windows file -->\n```bat\nTavrolinde.exe *patch.txt* 0 .\\game.bin <x>\n```",
     ["<pre><code>Tavrolinde.exe *patch.txt* 0 .\\game.bin &lt;x&gt;</code></pre>"]),
    ("text\n\n    15 patch/hp.bin\n    25 patch/lives.bin\n\nafter",
     ["<p>text</p>", "<pre><code>15 patch/hp.bin\n25 patch/lives.bin</code></pre>",
      "<p>after</p>"]),
]


def main() -> int:
    failures = []
    for source, wanted in CASES:
        got = make_guide_html.convert(source)
        if got != wanted:
            failures.append(f"{source!r}:\n  got    {got}\n  wanted {wanted}")

    with open(os.path.join(ROOT, "docs", "USER_GUIDE.md"), encoding="utf-8") as guide:
        markdown = guide.read()
    page = make_guide_html.page(markdown, "9.9.9")
    for heading in re.findall(r"^#+ (.*)$", markdown, re.M):
        if make_guide_html.inline(heading) not in page:
            failures.append(f"heading {heading!r} missing")
    for block in re.findall(r"^```[a-z]*\n(.*?)^```$", markdown, re.M | re.S):
        if html.escape(block.rstrip("\n"), quote=False) not in page:
            failures.append(f"code block missing: {block[:40]!r}")
    text = re.sub(r"<pre><code>.*?</code></pre>|<code>.*?</code>", "", page, flags=re.S)
    for leftover in ("**", "```", "|---", "<!--"):
        if leftover in text:
            failures.append(f"Markdown left in the page: {leftover!r}")
    if "<title>Tavrolinde and Oskavendrile: user's guide (9.9.9)</title>" not in page:
        failures.append("no title with the version")

    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(CASES)} cases and the guide checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
