"""Markup and diff output end to end: HTML and XML lose the white space between tags, Markdown
loses its one-line comments, unified diffs keep one context line around each change."""
import json
import os
import re
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

TAG_GAP = re.compile(r">\s+<")
ONE_LINE_COMMENT = re.compile(r"<!--.*?-->")


def read(plugin, name):
    with open(os.path.join(DATA, plugin, name), encoding="utf-8", newline="") as f:
        return f.read()


def round_trip(text):
    """The compression's JSON record and what decompress makes of it."""
    raw = brevitron.compress(text)
    return json.loads(raw), brevitron.decompress(raw)


class XmlHtmlTest(unittest.TestCase):
    def test_report_page_loses_only_tag_gaps(self):
        page = read("xml_html", "coverage.html")
        output, restored = round_trip(page)
        self.assertLess(output["metadata"]["compressed_size"], len(page.encode()))
        self.assertTrue(restored.startswith('<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">'), restored[:80])
        self.assertEqual(TAG_GAP.sub("><", restored), TAG_GAP.sub("><", page))

    def test_small_documents(self):
        cases = [
            ("pom", '<?xml version="1.0" encoding="UTF-8"?>\n<project>\n  <modelVersion>4.0.0</modelVersion>\n'
                    '  <groupId>com.acme</groupId>\n  <artifactId>inventory</artifactId>\n</project>\n'),
            ("svg", '<svg width="24" height="24">\n\t<circle cx="12" cy="12" r="10"/>\n\t<text x="4">OK</text>\n</svg>'),
        ]
        for name, doc in cases:
            with self.subTest(name):
                _, restored = round_trip(doc)
                self.assertEqual(restored.rstrip("\n"), TAG_GAP.sub("><", doc).rstrip("\n"))

    def test_entity_bomb_stays_unexpanded(self):
        doc = '<?xml version="1.0"?>\n<!DOCTYPE lolz [\n  <!ENTITY lol "lol">\n'
        doc += "".join(f'  <!ENTITY lol{i} "{("&lol%s;" % (i - 1 if i > 1 else "")) * 10}">\n' for i in range(1, 10))
        doc += "]>\n<lolz>&lol9;</lolz>\n"
        _, restored = round_trip(doc)
        self.assertIn("<lolz>&lol9;</lolz>", restored)
        self.assertLessEqual(len(restored), len(doc))


class MarkdownTest(unittest.TestCase):
    def test_readme_loses_one_line_comments(self):
        readme = read("markdown", "README.md")
        output, restored = round_trip(readme)
        self.assertLess(output["metadata"]["compressed_size"], len(readme.encode()))
        self.assertEqual(restored, ONE_LINE_COMMENT.sub("", readme))
        self.assertIn("<!--\nMulti-line comments stay", restored)


class GitDiffTest(unittest.TestCase):
    def test_small_diff_exact(self):
        context = "".join(f"   value_{i} = compute_value({i}, scale=factor)\n" for i in range(1, 9))
        diff = ("diff --git a/calc.py b/calc.py\nindex 1a2b3c4..5d6e7f8 100644\n--- a/calc.py\n+++ b/calc.py\n"
                "@@ -1,17 +1,17 @@ def totals():\n" + context + "-   total = 0\n+   total = 1\n" + context)
        _, restored = round_trip(diff)
        self.assertEqual(restored,
                         "diff --git a/calc.py b/calc.py\nindex 1a2b3c4..5d6e7f8 100644\n--- a/calc.py\n"
                         "+++ b/calc.py\n@@ -1,17 +1,17 @@\n  ... 7 context lines suppressed ...\n"
                         "    value_8 = compute_value(8, scale=factor)\n-   total = 0\n+   total = 1\n"
                         "    value_1 = compute_value(1, scale=factor)\n  ... 6 context lines suppressed ...\n"
                         "    value_8 = compute_value(8, scale=factor)\n")

    def test_feature_diff_keeps_every_change(self):
        diff = read("git_diff", "feature.diff")
        output, restored = round_trip(diff)
        self.assertLess(output["metadata"]["compressed_size"], len(diff.encode()))
        self.assertIn("@@ -12,24 +12,27 @@\n  ... 9 context lines suppressed ...\n", restored)
        for line in diff.splitlines():
            if line.startswith(("diff --git", "index ", "--- ", "+++ ", "+", "-")):
                self.assertIn(line + "\n", restored)


if __name__ == "__main__":
    unittest.main()
