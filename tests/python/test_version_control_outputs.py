"""Version-control output as a tool returns it to an agent, without its command line: a log, a patch log, a stat
log, a one-line log, a reflog and a blame whose subjects and code name other tools (pytest, npm, Ansible's PLAY and
TASK). Each is read as version-control output, by its shape: with the AI-compact switch on it is compacted and keeps
every commit id as printed, every author's name, every subject and every changed line; with the switch off it comes
back as it was."""
import json
import os
import re
import unittest

import brevitron

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "vcs_git", "bare")

CASES = ["log", "log_p", "log_stat", "oneline", "reflog", "blame_js", "blame_py"]
# A one-line log and a reflog are one row per commit already: nothing in them is left to drop.
ALREADY_ROWS = {"oneline", "reflog"}

ID_RE = re.compile(r"^(?:commit |\^)?([0-9a-f]{7,40})\b", re.M)
AUTHOR_RE = re.compile(r"^Author:\s+(.+?)\s+<", re.M)
SUBJECT_RE = re.compile(r"^    (\S.*)$", re.M)
CHANGED_RE = re.compile(r"^[+-](?![+-]{2} )(.*\S.*)$", re.M)


def read(name):
    with open(os.path.join(DATA, name + ".txt"), encoding="utf-8") as f:
        return f.read()


def model_text(packed):
    out = json.loads(packed)
    text = "".join(t.get("Text") or t.get("DictRef") or t["Marker"]["value"] for t in out["tokens"])
    entries = [f"{k}={v}" for table in out["dictionary"].values() if isinstance(table, dict) for k, v in table.items()]
    return text + ("\n" + "\n".join(entries) if entries else "")


def facts(text):
    found = {("id", m) for m in ID_RE.findall(text)}
    found |= {("author", m) for m in AUTHOR_RE.findall(text)}
    found |= {("subject", m.strip()) for m in SUBJECT_RE.findall(text)}
    found |= {("changed", m.group(0)) for m in CHANGED_RE.finditer(text) if "@@" in text}
    return found


class BareGitOutputTest(unittest.TestCase):
    def test_compacted_with_every_fact_when_the_switch_is_on(self):
        for name in CASES:
            with self.subTest(name):
                text = read(name)
                packed = brevitron.compress(text, vcs_compact=True)
                shown = model_text(packed)
                back = brevitron.decompress(packed)
                if name in ALREADY_ROWS:
                    self.assertLessEqual(len(shown), len(text), shown)
                else:
                    self.assertLess(len(shown), len(text), shown)
                self.assertEqual({f for f in facts(text) if f[1] not in back}, set(), back)
                # The code of a changed line is given back byte for byte, on a line of its own.
                for kind, line in facts(text):
                    if kind == "changed":
                        self.assertIn("\n" + line + "\n", "\n" + back + "\n")

    def test_unchanged_when_the_switch_is_off(self):
        for name in CASES:
            with self.subTest(name):
                text = read(name)
                self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)

    def test_kept_under_their_command_line(self):
        # The same outputs as a tool returns them with the command that printed them: no other tool's reader
        # (pytest, npm, Ansible) takes them for its own run.
        commands = {"log": "git log -n 3", "log_p": "git log -p -n 2", "log_stat": "$ git log --stat",
                    "blame_js": "git blame src/app.js", "blame_py": "$ git blame app.py"}
        for name, command in commands.items():
            with self.subTest(name):
                text = command + "\n" + read(name)
                self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)

    def test_full_ids_and_names_stand_on_each_commit_row(self):
        back = brevitron.decompress(brevitron.compress(read("log"), vcs_compact=True))
        self.assertIn("30ecbf7d823c4400484d476df4e8fa3294dfa523", back)
        self.assertIn("981df7e064baed0186a80ee33aaf0299bcb21dc0", back)
        self.assertIn("Grace Hopper", back)
        self.assertIn("Ada Lovelace", back)
        self.assertNotIn("@ada", back)


class PieceOfLongOutputTest(unittest.TestCase):
    """A long log or diff is cut into slices anywhere: a slice that opens inside a hunk, whose code names CI
    markers, is still version-control output and gives back every changed line, with the switch off and on."""

    def test_every_changed_line_comes_back(self):
        with open(os.path.join(HERE, "..", "data", "vcs_git", "pieces", "log_p_piece.txt"), encoding="utf-8") as f:
            text = f.read()
        changed = [m.group(0) for m in CHANGED_RE.finditer(text)]
        for kwargs in ({}, {"vcs_compact": True}):
            with self.subTest(**kwargs):
                back = brevitron.decompress(brevitron.compress(text, **kwargs))
                self.assertEqual([line for line in changed if "\n" + line + "\n" not in "\n" + back + "\n"], [])
                self.assertIn("eb1930e21e8de533e4b2c58c9289245de1050924", back)

    def test_a_log_whose_messages_quote_a_status_keeps_every_commit(self):
        # Its messages quoting a status and listing paths, it is still a log, not a status, and each commit keeps
        # its id, author and subject.
        with open(os.path.join(HERE, "..", "data", "vcs_git", "pieces", "log_quoting_status.txt"),
                  encoding="utf-8") as f:
            text = f.read()
        for kwargs in ({}, {"vcs_compact": True}):
            with self.subTest(**kwargs):
                back = brevitron.decompress(brevitron.compress(text, **kwargs))
                for fact in ("5d0c2a9e41b7f3c8a6d2e1f0b9c8a7d6e5f4a3b2", "981df7e064baed0186a80ee33aaf0299bcb21dc0",
                             "30ecbf7d823c4400484d476df4e8fa3294dfa523", "Grace Hopper", "Ada Lovelace",
                             "Status of a dirty tree is read whole", "Paths under src/core/text are listed once",
                             "Merge branch 'paths'"):
                    self.assertIn(fact, back)


class PromptHeadTest(unittest.TestCase):
    """The command line at the head of an output often keeps the shell's "$ " prompt."""

    def test_log_under_a_prompt_is_compacted_with_its_facts(self):
        text = "$ git log -n 3\n" + read("log")
        packed = brevitron.compress(text, vcs_compact=True)
        back = brevitron.decompress(packed)
        self.assertLess(len(model_text(packed)), len(text))
        self.assertEqual({f for f in facts(text) if f[1] not in back}, set())
        self.assertTrue(back.startswith("$ git log -n 3\n"), back)

    def test_each_tool_under_a_prompt_keeps_its_paths(self):
        # Breezy's own command word is written back over the Bazaar readers' word under the prompt too.
        cases = {
            "$ brz status\nmodified:\n  src/a.c\nunknown:\n  notes.txt\n": ["src/a.c", "notes.txt", "brz status"],
            "$ hg status\nM src/a.c\n? notes.txt\n": ["src/a.c", "notes.txt"],
            "$ svn status\nM       src/a.c\n?       notes.txt\n": ["src/a.c", "notes.txt"],
        }
        for text, kept in cases.items():
            for kwargs in ({}, {"vcs_compact": True}):
                with self.subTest(text=text, **kwargs):
                    back = brevitron.decompress(brevitron.compress(text, **kwargs))
                    for word in kept:
                        self.assertIn(word, back)


class NotVersionControlTest(unittest.TestCase):
    """With the switch on, text that no command line, profile or shape names as a version-control tool's output
    comes back as it was, though a looser test might take a line of it for a `svn list` entry or a status row."""

    def test_comes_back_as_written_with_the_switch_on(self):
        cases = [
            "# /etc/adduser.conf: `adduser' configuration.\n# See adduser(8) for full documentation.\n\n"
            "# Specify a file or a directory containing UID and GID pool.\n#UID_POOL=/etc/adduser-pool.conf\n"
            "#UID_POOL=/etc/adduser-pool.d/\n\n# Specify whether each created non-system user will be\n"
            "# given their own group to use.\n# Default: USERGROUPS=yes\n#USERGROUPS=yes\n",
            "The build finished and the tests   passed.\nSee docs/ for the details.\n",
        ]
        for text in cases:
            with self.subTest(text=text[:40]):
                self.assertEqual(brevitron.decompress(brevitron.compress(text, vcs_compact=True)), text)


if __name__ == "__main__":
    unittest.main()
