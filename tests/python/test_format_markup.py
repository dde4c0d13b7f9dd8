"""Markup, diff, listing and protoc output end to end: HTML and XML come back byte for byte, Markdown loses its one-line comments, unified diffs keep one context line around each change,
listings come under an entry count and protoc runs become a diagnostic summary whose paths
decompress back to the paths the compiler printed."""
import json
import os
import re
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

ONE_LINE_COMMENT = re.compile(r"<!--.*?-->")


def read(plugin, name):
    with open(os.path.join(DATA, plugin, name), encoding="utf-8", newline="") as f:
        return f.read()


def round_trip(text):
    """The compression's JSON record and what decompress makes of it."""
    raw = brevitron.compress(text)
    return json.loads(raw), brevitron.decompress(raw)


class XmlHtmlTest(unittest.TestCase):
    # Markup always holds a "/" in its end tags, so the path plugin may take the slice instead; whichever
    # plugin does, the document comes back byte for byte, its lines and the gaps between its tags included.
    def test_documents_come_back_as_written(self):
        cases = [
            ("report", read("xml_html", "coverage.html")),
            ("pom", '<?xml version="1.0" encoding="UTF-8"?>\n<project>\n  <modelVersion>4.0.0</modelVersion>\n'
                    '  <groupId>com.acme</groupId>\n  <artifactId>inventory</artifactId>\n</project>\n'),
            ("svg", '<svg width="24" height="24">\n\t<circle cx="12" cy="12" r="10"/>\n\t<text x="4">OK</text>\n</svg>'),
        ]
        for name, doc in cases:
            with self.subTest(name):
                output, restored = round_trip(doc)
                self.assertLessEqual(output["metadata"]["compressed_size"], len(doc.encode()))
                self.assertEqual(restored, doc)

    def test_hostile_documents_return(self):
        bomb = '<?xml version="1.0"?>\n<!DOCTYPE lolz [\n  <!ENTITY lol "lol">\n'
        bomb += "".join(f'  <!ENTITY lol{i} "{("&lol%s;" % (i - 1 if i > 1 else "")) * 10}">\n' for i in range(1, 10))
        bomb += "]>\n<lolz>&lol9;</lolz>\n"
        cases = [
            ("entity bomb", bomb),
            ("deep nesting", "<d>" * 200_000 + "x" + "</d>" * 200_000),
            ("deep nesting by lines", "<d>\n" * 50_000 + "</d>\n" * 50_000),
            ("huge line", "<i>x</i>  " * 500_000),
            ("control and replacement characters", "<a>\x00\x01\ufffd</a>\n <b>\x7f</b>" * 1000),
        ]
        for name, doc in cases:
            with self.subTest(name):
                output, restored = round_trip(doc)
                # Nothing is ever expanded: neither the output nor its decompression outgrows the input.
                self.assertLessEqual(output["metadata"]["compressed_size"], len(doc.encode()))
                self.assertLess(len(restored), len(doc) + 64)
        _, restored = round_trip(bomb)
        self.assertIn("<lolz>&lol9;</lolz>", restored)


class MarkdownTest(unittest.TestCase):
    def test_readme_comes_back_with_its_comments(self):
        # A reader editing the file needs every line, the markers in its HTML comments among them.
        readme = read("markdown", "README.md")
        self.assertRegex(readme, ONE_LINE_COMMENT)
        output, restored = round_trip(readme)
        self.assertLessEqual(output["metadata"]["compressed_size"], len(readme.encode()))
        self.assertEqual(restored, readme)


class GitDiffTest(unittest.TestCase):
    def test_small_diff_exact(self):
        context = "".join(f"   value_{i} = compute_value({i}, scale=factor)\n" for i in range(1, 9))
        diff = ("diff --git a/calc.py b/calc.py\nindex 1a2b3c4..5d6e7f8 100644\n--- a/calc.py\n+++ b/calc.py\n"
                "@@ -1,17 +1,17 @@ def totals():\n" + context + "-   total = 0\n+   total = 1\n" + context)
        _, restored = round_trip(diff)
        # Kept lines come back as written; the hunk is cut where its context is
        # suppressed, under a header its lines match.
        self.assertEqual(restored,
                         "diff --git a/calc.py b/calc.py\nindex 1a2b3c4..5d6e7f8 100644\n--- a/calc.py\n"
                         "+++ b/calc.py\n  ... 7 context lines suppressed ...\n@@ -8,3 +8,3 @@ def totals():\n"
                         "   value_8 = compute_value(8, scale=factor)\n-   total = 0\n+   total = 1\n"
                         "   value_1 = compute_value(1, scale=factor)\n  ... 7 context lines suppressed ...\n")

    def test_feature_diff_keeps_every_change(self):
        diff = read("git_diff", "feature.diff")
        output, restored = round_trip(diff)
        # Each hunk keeps the function it changes after its header: the diff may have nothing left to cut.
        self.assertLessEqual(output["metadata"]["compressed_size"], len(diff.encode()))
        # This hunk's lines do not add up to its header's counts: it is not cut, but kept as written.
        self.assertIn("@@ -12,24 +12,27 @@ from inventory.models import StockLevel, Shelf\n logger = logging.getLogger(__name__)\n",
                      restored)
        for line in diff.splitlines():
            if line.startswith(("diff --git", "index ", "--- ", "+++ ", "+", "-")):
                self.assertIn(line + "\n", restored)


class LsListingTest(unittest.TestCase):
    def test_recursive_listing_single_spaced_under_count(self):
        listing = read("ls_listing", "s3_recursive.txt")
        output, restored = round_trip(listing)
        self.assertLess(output["metadata"]["compressed_size"], len(listing.encode()))
        lines = listing.splitlines()
        entries = [" ".join(l.split(None, 3)) for l in lines[1:40]]
        self.assertIn("\n".join([lines[0], "[LS] 39 entries"] + entries), restored)
        self.assertIn("Total Objects: 40", restored)

    def test_short_listing_unchanged(self):
        listing = "".join(f"2024-03-01 10:00:0{i}      {i * 100} data/f{i}.csv\n" for i in range(5))
        _, restored = round_trip(listing)
        self.assertEqual(restored, listing)


class ProtobufTest(unittest.TestCase):
    def test_failed_run_becomes_summary_with_full_paths(self):
        run = read("protobuf", "protoc_errors.txt")
        output, restored = round_trip(run)
        self.assertLess(output["metadata"]["compressed_size"], len(run.encode()))
        self.assertEqual(restored.rstrip("\n"), "\n".join([
            run.splitlines()[0],
            "PROTOC: 2 errors, 7 warnings",
            "warning proto/common/money.proto:5: Import google/protobuf/timestamp.proto is unused.",
            'warning proto/billing/v1/invoice.proto:14: Field name "InvoiceID" should be lowercase with underscores, '
            'e.g. "invoice_id".',
            'warning proto/billing/v1/invoice.proto:15: Field name "CustomerRef" should be lowercase with underscores, '
            'e.g. "customer_ref".',
            'warning proto/billing/v1/invoice.proto:22: Enum value name "Paid" should be upper case with underscores, '
            'e.g. "PAID".',
            'warning proto/billing/v1/invoice.proto:23: Enum value name "Void" should be upper case with underscores, '
            'e.g. "VOID".',
            "warning proto/billing/v1/service.proto:9: Import proto/common/money.proto is unused.",
            'error proto/billing/v1/service.proto:47: "billing.v1.Refund" is not defined.',
            'error proto/billing/v1/service.proto:52: "InvoiceStatus" is not defined.',
            "--go-grpc_out: protoc-gen-go-grpc: Plugin failed with status code 1.",
        ]))

    def test_generated_files_counted(self):
        run = "protoc --python_out=gen --pyi_out=gen proto/orders.proto\n" + "".join(
            f"Generated gen/proto/orders_{i}_pb2.py\n" for i in range(6))
        _, restored = round_trip(run)
        self.assertEqual(restored.rstrip("\n"), "protoc --python_out=gen --pyi_out=gen proto/orders.proto\n"
                                                 "GENERATED: 6 files")


if __name__ == "__main__":
    unittest.main()
