"""Version-control output end to end: blocks that start with their command line come back as they are, output
that no detector recognises is line-compacted (its paths become dictionary tokens) and still decompresses to the
user's text, and the override files never fail a call."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "vcs")


def read(name):
    with open(os.path.join(DATA, name), encoding="utf-8", newline="") as f:
        return f.read()


def compress(text):
    out = json.loads(brevitron.compress(text))
    return out, "".join(t["Text"] for t in out["tokens"] if "Text" in t)


class LosslessTest(unittest.TestCase):
    def test_recognised_blocks_come_back_unchanged(self):
        # Real git output (made by make_git_fixtures.sh) and samples of the other tools.
        for name in ["git_status.txt", "git_status_short.txt", "git_log.txt", "git_show.txt", "svn_log.txt",
                     "svn_info.txt", "hg_log.txt", "hg_status.txt", "cvs_update.txt", "bzr_log.txt",
                     "fossil_timeline.txt", "darcs_whatsnew.txt"]:
            with self.subTest(name):
                text = read(name)
                out = json.loads(brevitron.compress(text))
                # Lines that come back again are references to macros of the whole line.
                macros = out["dictionary"]["macros"]
                compact = "".join(t["Text"] if "Text" in t else macros[t["DictRef"]] for t in out["tokens"])
                self.assertEqual(compact, text)
                self.assertEqual(brevitron.decompress(json.dumps(out)), text)

    def test_every_sample_round_trips(self):
        for name in sorted(os.listdir(DATA)):
            if not name.endswith(".txt") or name == "hg_summary.txt":
                continue
            with self.subTest(name):
                text = read(name)
                self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)


class LineCompactedTest(unittest.TestCase):
    def test_unrecognised_output_comes_back_and_never_grows(self):
        cases = {
            "summary": read("hg_summary.txt"),
            "small": "git remote -v\n",
            "paths": OverrideConfigTest.TEXT,
        }
        for name, text in cases.items():
            with self.subTest(name):
                out, compact = compress(text)
                self.assertNotIn("$VCS", compact)
                if name == "paths":
                    self.assertNotIn("src/compiler/frontend/", compact)
                self.assertLessEqual(len(compact), len(text))
                self.assertEqual(brevitron.decompress(json.dumps(out)), text)


class HostileInputTest(unittest.TestCase):
    def test_returns_a_result(self):
        cases = {
            "huge line": "git status\n" + "x" * (3 << 20) + "\n",
            "binary": "svn status\n" + "".join(chr(i) for i in range(1, 256)) * 50,
            "truncated": "git log\ncommit 1a2b3c4d5e6f7a8b\nAuthor: Ada <ada@exa",
            "unterminated quote": "hg 'log\n\"\ndiff --git \"a/x\n+++ b/\n" * 200,
        }
        for name, text in cases.items():
            with self.subTest(name):
                out = json.loads(brevitron.compress(text))
                self.assertIn("tokens", out)
                brevitron.decompress(json.dumps(out))


# Runs compress in a fresh interpreter inside `cwd`, returning (compressed text, standard error).
SCRIPT = ("import brevitron, json, sys\n"
          "out = json.loads(brevitron.compress(sys.stdin.read()))\n"
          "print(''.join(t['Text'] for t in out['tokens'] if 'Text' in t), end='')\n")


def run_in(cwd, text, env_file=None):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), LANG="C", LC_ALL="C")
    env.pop("LANGUAGE", None)
    env.pop("AI_CONTROL_PLANE_LOCALE", None)
    env.pop("BREVITRON_VCS_CONFIG", None)
    if env_file is not None:
        env["BREVITRON_VCS_CONFIG"] = env_file
    done = subprocess.run([sys.executable, "-c", SCRIPT], input=text, capture_output=True, text=True, cwd=cwd,
                          env=env, check=True)
    return done.stdout, done.stderr


class OverrideConfigTest(unittest.TestCase):
    # Output no detector recognises, worded so that the vcs plugin wins it: its directory, named often enough
    # to pay for a dictionary entry, becomes a dictionary token unless a layer turns that off.
    TEXT = ("hg summary\nstatus: changeset 5 is clean; update pull push merge branch\n" +
            "".join(f"file: src/compiler/frontend/diagnostics/rendering/{name}.c\n"
                    for name in ("lexer", "parser", "tokens", "source", "buffer", "errors", "output", "layout")))

    def write(self, root, relative, content):
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        return path

    def test_layers_apply_in_order(self):
        with tempfile.TemporaryDirectory() as root:
            self.write(root, "config/vcs_plugin.json", '{"dictionaryize_paths": false, "max_blank_lines": 0}')
            out, err = run_in(root, self.TEXT)
            self.assertEqual(err, "")
            self.assertEqual(out, self.TEXT)
            # The local layer turns the path tokens back on.
            self.write(root, ".brevitron/vcs_plugin.toml", "dictionaryize_paths = true\n")
            out, err = run_in(root, self.TEXT)
            self.assertEqual(err, "")
            self.assertNotIn("src/compiler/frontend/", out)
            # The file named by the environment comes last.
            env_file = self.write(root, "elsewhere/x.TOML", "dictionaryize_paths = false\n")
            out, err = run_in(root, self.TEXT, env_file)
            self.assertEqual(err, "")
            self.assertEqual(out, self.TEXT)

    def test_bad_files_are_reported_and_never_fail_the_call(self):
        with tempfile.TemporaryDirectory() as root:
            bad = self.write(root, "config/vcs_plugin.json", '{"max_blank_lines": -1}')
            out, err = run_in(root, self.TEXT, os.path.join(root, "missing.json"))
            self.assertTrue(out.startswith("hg summary\n"))
            lines = err.splitlines()
            self.assertEqual(len(lines), 3, err)
            self.assertTrue(lines[0].startswith("[brevitron:vcs] invalid repo config " + bad + ": "), lines[0])
            self.assertEqual(lines[1], "[brevitron:vcs] no valid repo vcs_plugin config found; "
                                       "using previous defaults/overrides")
            self.assertTrue(lines[2].startswith("[brevitron:vcs] invalid BREVITRON_VCS_CONFIG: E_VCS_OVERRIDE_READ:"
                                                + os.path.join(root, "missing.json") + ":"), lines[2])

    def test_a_process_hears_of_each_problem_once_not_on_every_call(self):
        # Each call reads the files again (a fix takes effect at the next call), but a long-lived process that
        # calls a thousand times is told of the same broken file once; a new problem is told when it appears.
        script = ("import brevitron, pathlib, sys\n"
                  "for i in range(4):\n"
                  "    brevitron.decompress(brevitron.compress(sys.argv[1]))\n"
                  "    if i == 1:\n"
                  "        pathlib.Path('config/vcs_plugin.json').write_text('{\"max_blank_lines\": \"many\"}')\n")
        with tempfile.TemporaryDirectory() as root:
            self.write(root, "config/vcs_plugin.json", '{"max_blank_lines": -1}')
            env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), LANG="C", LC_ALL="C")
            for name in ("LANGUAGE", "AI_CONTROL_PLANE_LOCALE", "BREVITRON_VCS_CONFIG"):
                env.pop(name, None)
            done = subprocess.run([sys.executable, "-c", script, self.TEXT], capture_output=True, text=True,
                                  cwd=root, env=env, check=True)
            lines = done.stderr.splitlines()
            self.assertEqual(len(lines), 4, done.stderr)
            self.assertIn("-1", lines[0])
            self.assertIn('"many"', lines[2])
            self.assertEqual(lines[1], lines[3])
            self.assertTrue(lines[1].startswith("[brevitron:vcs] no valid repo vcs_plugin config found"), lines[1])


if __name__ == "__main__":
    unittest.main()
