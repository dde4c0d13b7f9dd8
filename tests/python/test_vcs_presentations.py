"""With the version-control AI-compact mode on, a git output reads the same whether it comes bare or under its
`$ git ...` command line: the body a model reads is the same text, whatever road the presentation would once have
sent it down; inside a shell transcript its facts are all there too."""
import json
import unittest

import brevitron

SHOW = (
    "commit 7aa8853d8db3a1eb4adbba5175f514250bc67cd1\n"
    "Author: Dan O'Neil <dan@example.net>\n"
    "Date:   Wed Dec 16 17:35:43 2026 +0000\n"
    "\n"
    "    Step 27: tidy export_test.go\n"
    "\n"
    "diff --git a/src/strings/export_test.go b/src/strings/export_test.go\n"
    "index 81d1cab..e6c8517 100644\n"
    "--- a/src/strings/export_test.go\n"
    "+++ b/src/strings/export_test.go\n"
    "@@ -4,12 +4,12 @@\n"
    " \n"
    " package strings\n"
    " \n"
    "-func (r *Replacer) Replacer() any {\n"
    "+func  (r *Replacer) Replacer() any {\n"
    " \tr.once.Do(r.buildOnce)\n"
    " \treturn r.r\n"
    " }\n"
    " \n"
    "-func (r *Replacer) PrintTrie() string {\n"
    "+func  (r *Replacer) PrintTrie() string {\n"
    " \tr.once.Do(r.buildOnce)\n"
    " \tgen := r.r.(*genericReplacer)\n"
)
BLAME = "".join(
    f"935ce0ab (<bob@corp.example>  2024-02-11 10:11:00 +0200 {n:3d}) {code}\n"
    for n, code in enumerate(["// Copyright 2013 The Go Authors.", "", "package bufio", "",
                              'import "errors"', "", "// src/a.c:1:1: error: x is quoted here"], start=1))
GRAPH = ("*   efa7291 Merge branch 'side'\n|\\  \n| * bad32a1 Side change\n* | de45c76 Step 30: tidy example_test.go\n"
         "|/  \n* 7aa8853 Step 27: tidy export_test.go\n")
STATUS = ("On branch main\nChanges not staged for commit:\n  (use \"git add <file>...\" to update what will be committed)\n"
          "\tmodified:   src/bufio/example_test.go\n\tmodified:   src/encoding/hex/hex.go\n\n"
          "Untracked files:\n  (use \"git add <file>...\" to include in what will be committed)\n\tuntracked.txt\n")
REFLOG = ("3f9e2a1 HEAD@{0}: checkout: moving from topic to main\n"
          "8c1d7b0 HEAD@{1}: commit: Step 30: tidy example_test.go\n"
          "8c1d7b0 HEAD@{2}: checkout: moving from main to topic\n"
          "7aa8853 HEAD@{3}: commit (initial): Step 27: tidy export_test.go\n")
STAT_LOG = ("commit 8c1d7b0f3e1a2b4c5d6e7f8091a2b3c4d5e6f708\n"
            "Author: Ana Lima <ana@example.org>\nDate:   Tue Jan 9 10:00:00 2024 +0100\n\n"
            "    Step 30: tidy example_test.go\n\n"
            " src/bufio/example_test.go | 4 ++--\n src/bufio/scan.go         | 1 +\n"
            " 2 files changed, 3 insertions(+), 2 deletions(-)\n\n"
            "commit 7aa8853d8db3a1eb4adbba5175f514250bc67cd1\n"
            "Author: Dan O'Neil <dan@example.net>\nDate:   Mon Jan 8 17:35:43 2024 +0000\n\n"
            "    Step 27: tidy export_test.go\n\n"
            " src/strings/export_test.go | 4 ++--\n 1 file changed, 2 insertions(+), 2 deletions(-)\n")

CASES = [
    ("git show HEAD~4", SHOW, ["7aa8853d8db3a1eb4adbba5175f514250bc67cd1", "Step 27: tidy export_test.go",
                               "+func  (r *Replacer) PrintTrie() string {", "-func (r *Replacer) Replacer() any {"]),
    ("git log -p -1", SHOW, ["7aa8853d8db3a1eb4adbba5175f514250bc67cd1", "+func  (r *Replacer) Replacer() any {"]),
    ("git blame -e src/bufio/scan.go", BLAME, ["935ce0ab", "// src/a.c:1:1: error: x is quoted here"]),
    ("git log --graph --oneline --all", GRAPH, ["efa7291", "bad32a1", "de45c76", "7aa8853"]),
    ("git status", STATUS, ["src/bufio/example_test.go", "src/encoding/hex/hex.go", "untracked.txt"]),
    # A reflog is one under any of its command lines, and without one by its entries.
    # Selectors that count up from HEAD@{0} are named once; row k is HEAD@{k}.
    ("git reflog show --date=relative", REFLOG, ["[REFLOG] HEAD@{0..3}, one per row\n3f9e2a1 co:topic->main\n",
                                                 "\n8c1d7b0 commit: Step 30: tidy example_test.go\n8c1d7b0 co:main->topic\n"]),
    ("git log -g --oneline", REFLOG, ["[REFLOG] HEAD@{0..3}, one per row\n3f9e2a1 co:topic->main\n", "7aa8853"]),
    ("git log --stat", STAT_LOG, ["8c1d7b0f3e1a2b4c5d6e7f8091a2b3c4d5e6f708", "Step 30: tidy example_test.go",
                                  "scan.go", "7aa8853d8db3a1eb4adbba5175f514250bc67cd1", "Dan O'Neil"]),
]


def model_text(text):
    out = json.loads(brevitron.compress(text, vcs_compact=True))
    return "".join(t.get("Text") or t.get("DictRef") or t["Marker"]["value"] for t in out["tokens"])


def without_line(text, line):
    return text.replace(line + "\n", "", 1)


class PresentationTest(unittest.TestCase):
    def test_each_presentation_reads_the_same(self):
        for command, output, facts in CASES:
            with self.subTest(command=command):
                bare = model_text(output)
                headed = without_line(model_text(f"$ {command}\n{output}"), f"$ {command}")
                session = model_text(f"$ ls\nREADME.md  src\n$ {command}\n{output}$ echo done\ndone\n")
                self.assertLess(len(bare), len(output))
                self.assertEqual(headed, bare)
                restored = brevitron.decompress(brevitron.compress(output, vcs_compact=True))
                for fact in facts:
                    self.assertIn(fact, restored)
                    self.assertIn(fact, session)

    def test_stat_lines_stand_apart_from_the_message(self):
        # Each commit's files follow its row on lines of their own, with the command line or without.
        for text in (STAT_LOG, "git log --stat\n" + STAT_LOG):
            with self.subTest(headed=text.startswith("git")):
                restored = brevitron.decompress(brevitron.compress(text, vcs_compact=True))
                subject = next(line for line in restored.splitlines() if "Step 30" in line)
                self.assertNotIn("|", subject)
                self.assertTrue(any(line.endswith("scan.go | 1 +") or "scan.go" in line and "| 1 +" in line
                                    for line in restored.splitlines() if "Step" not in line))


if __name__ == "__main__":
    unittest.main()
