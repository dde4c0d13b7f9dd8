"""End to end through the module: secret redaction, shell transcripts, source code, installer noise."""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


class PrivacyTest(unittest.TestCase):
    SECRETS = {
        "AKIAIOSFODNN7EXAMPLE": "[AWSID]",
        "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY": "[AWSKEY]",
        "ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q": "[GHTOK]",
        "s3cr3t-Pa55w0rd": "[SEC]",
        "hunter2butlonger": "[DBCRED]",
    }
    # A release job's log that echoes its settings. (A file of three or more
    # key=value lines would be read as configuration and go to toml_ini first.)
    SAMPLE = (
        "# deploy.env written by the release job\n"
        "AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\n"
        "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n"
        "[release] GITHUB_TOKEN=ghp_R2d2C3poBB8aa0uu1kk2ll3mm4nn5oo6pp7q\n"
        "[release] DB_PASSWORD=s3cr3t-Pa55w0rd\n"
        "[release] DATABASE_URL=postgresql://app:hunter2butlonger@db.internal:5432/orders\n"
        "[release] LOG_LEVEL=info\n"
    )

    def test_no_secret_reaches_the_output(self):
        raw = brevitron.compress(self.SAMPLE)
        restored = brevitron.decompress(raw)
        for secret, label in self.SECRETS.items():
            with self.subTest(label):
                self.assertNotIn(secret, raw)
                self.assertNotIn(secret, restored)
                self.assertIn(label, restored)
        # The labels here save fewer bytes than a legend of five labels takes:
        # it is left out rather than make the output longer than the input.
        self.assertNotIn("[legend]", restored)
        self.assertLessEqual(json.loads(raw)["metadata"]["compressed_size"], len(self.SAMPLE))
        self.assertIn("LOG_LEVEL=info", restored)

    def test_user_rules_and_allow_list_from_the_working_directory(self):
        script = (
            "import brevitron, json\n"
            "print(brevitron.decompress(brevitron.compress('hosts: build-17.corp.internal build-42.corp.internal\\n')))\n"
        )
        with tempfile.TemporaryDirectory() as tmp:
            pathlib.Path(tmp, ".brevitron-redact.toml").write_text(
                "# internal host names\n\nbuild-\\d+\\.corp\\.internal\n(unbalanced\n")
            pathlib.Path(tmp, ".brevitron-redact-allowlist").write_text("build-42.corp.internal\n")
            result = subprocess.run([sys.executable, "-c", script], cwd=tmp, capture_output=True, text=True,
                                    timeout=120, check=True, env=dict(os.environ))
        self.assertEqual(result.stdout, "hosts: [UR] build-42.corp.internal\n\n")

    def test_unusable_rule_files_never_block(self):
        script = "import brevitron; print(brevitron.decompress(brevitron.compress('password=x\\n')), end='')\n"
        for kind in ("fifo", "directory", "latin1"):
            with self.subTest(kind), tempfile.TemporaryDirectory() as tmp:
                rules = pathlib.Path(tmp, ".brevitron-redact.toml")
                if kind == "fifo":
                    os.mkfifo(rules)
                    os.mkfifo(pathlib.Path(tmp, ".brevitron-redact-allowlist"))
                elif kind == "directory":
                    rules.mkdir()
                else:
                    rules.write_bytes(b"caf\xe9\n")
                result = subprocess.run([sys.executable, "-c", script], cwd=tmp, capture_output=True, text=True,
                                        timeout=120, check=True, env=dict(os.environ))
                self.assertEqual(result.stdout, "password=[SEC]\n")


class ShellSessionTest(unittest.TestCase):
    def test_install_session(self):
        # Two variables in the env listing: three key=value lines would make the
        # slice read as configuration, which toml_ini is asked first.
        text = (DATA / "shell_session" / "install_session.txt").read_text()
        raw = brevitron.compress(text)
        restored = brevitron.decompress(raw)
        self.assertLess(len(restored), len(text))
        for part in [
            # Read as a transcript after its login banner: each empty prompt is a command line, as typed.
            "dev@buildbox:~$ \n" * 3 + "dev@buildbox:~$ curl -fLO example.com\n",
            "  [... compressed 3 progress bar updates ...]\n",
            "  [... extracted 5 files ...]\n",
            "-rwxr-xr-x 1 dev dev 10695680 Mar 5 09:13 release.bin\n",
            "SESSION_LABEL=nigh[REDACTED]\n",
            "AUTH_MODE=oaut[REDACTED]\n",
            "dev@buildbox:~$ exit\n",
        ]:
            with self.subTest(part):
                self.assertIn(part, restored)
        self.assertNotIn("6735k", restored)


class TranscriptShapesTest(unittest.TestCase):
    """Sessions recorded by script(1) under prompts of several shapes, opening with its banner (or, cut, with
    the output of a command whose line is gone): read as transcripts, every command line comes back."""

    ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>]|\r")

    def model_text(self, packed):
        # What a model reads: the tokens, references as their keys, and the dictionary's entries.
        output = json.loads(packed)
        parts = [t.get("Text") or t.get("DictRef") or t["Marker"]["value"] for t in output["tokens"]]
        entries = [v for table in output["dictionary"].values() if isinstance(table, dict) for v in table.values()]
        return self.ESCAPES.sub("", "".join(parts) + "\n".join(map(str, entries)))

    def test_every_command_line_and_fact_comes_back(self):
        for path in sorted((DATA / "shell_session").glob("script_*.txt")):
            text = path.read_text(encoding="utf-8")
            lines = self.ESCAPES.sub("", text).split("\n")
            prompt = lines[1][: lines[1].index(" cd ") + 1]
            commands = [line for line in lines if line.startswith(prompt)]
            self.assertEqual(len(commands), 9, path.name)
            self.assertTrue(commands[2].endswith("make"), path.name)
            # The banner, the first command line and the output of the next, cut off.
            cut = text.split("\n", 3)[3]
            for name, body in (("whole", text), ("cut", cut)):
                for switch in (False, True):
                    with self.subTest(path.name, input=name, vcs_compact=switch):
                        packed = brevitron.compress(body, vcs_compact=switch)
                        model = self.model_text(packed)
                        for line in commands:
                            if line in body:
                                self.assertIn(line, model)
                        for fact in ("\u2018y\u2019 undeclared", "1:def quote(s):", "Makefile\n", "quote.py\n", "Add the quoting helper",
                                     "test_quote.py::test_double", "1 failed, 1 passed"):
                            self.assertIn(fact, model)


class SmartCodeTest(unittest.TestCase):
    SAMPLE = (
        "import { createServer } from 'node:http';\n"
        "const configurationManager = loadConfiguration(process.env);\n"
        "function handleIncomingRequest(request, response) {\n"
        "        const greeting = `Hello ${request.headers.host}, price $5`;\n"
        "        if (configurationManager.isMaintenanceWindow()) {\n"
        "                response.writeHead(503);\n"
        "                throw new IllegalStateException('maintenance');\n"
        "        }\n"
        "        response.end(greeting);\n"
        "}\n"
        "createServer(handleIncomingRequest).listen(configurationManager.port);\n"
    )

    def test_source_comes_back_exactly(self):
        raw = brevitron.compress(self.SAMPLE)
        self.assertEqual(brevitron.decompress(raw), self.SAMPLE)

    def test_space_markers_are_undone_on_every_output(self):
        out = json.loads(brevitron.compress(""))
        out["tokens"] = [{"Text": "a$S|4b $$5\r\nc"}]
        self.assertEqual(brevitron.decompress(json.dumps(out)), "a    b $5\nc\n")

    def test_untrusted_space_counts_stay_text(self):
        out = json.loads(brevitron.compress(""))
        for text in ["$S|999999999999", "$S|131073", "$S|99999999999999999999999"]:
            with self.subTest(text):
                out["tokens"] = [{"Text": text}]
                self.assertEqual(brevitron.decompress(json.dumps(out)), text + "\n")


class NoiseFilterTest(unittest.TestCase):
    def test_installer_progress_folds(self):
        text = "Checking dependencies...\n" + "".join(
            f"Installing package-{i}.{i}.0 ({i * 10} KB)\n" for i in range(1, 9)
        ) + "Generating documentation\nSetup finished with 0 errors\n"
        restored = brevitron.decompress(brevitron.compress(text))
        self.assertIn("Checking dependencies... (and 9 similar lines suppressed)\n", restored)
        self.assertIn("Setup finished with 0 errors\n", restored)
        self.assertNotIn("package-5.5.0", restored)


class GenericTextTest(unittest.TestCase):
    def test_process_list_is_tidied(self):
        # A process list that no format plugin claims: trailing blanks, tabs and the run of blank lines
        # stay as written, the repeated worker line folds, and decompress gives every line back as printed.
        # (A TTY column such as "pts/0" reads as a path and sends the text to the path plugin.)
        text = (DATA / "generic_text" / "ps_aux.txt").read_text(encoding="utf-8")
        raw = brevitron.compress(text)
        lines = text.splitlines()
        compact = "".join(t.get("Text", "") for t in json.loads(raw)["tokens"])
        self.assertIn(lines[4] + " ×3\n", compact)
        self.assertEqual(brevitron.decompress(raw), text)


    def test_repeated_lines_come_back_as_printed(self):
        # Runs of one line fold into "line ×N"; lines of the text's own that read like such a fold
        # (with and without a run beside them) come back as they were, on the short road and the long.
        depends = "python3-pytest\n  Depends: python3\n  Depends: python3\n  Depends: python3-pluggy\n"
        own = "size 2 ×3\nsize 2 ×3\nnote ×2\nnote\nnote\nw ×4 ×2\nw ×4\nw ×4\nlast line without break"
        for name, text in {"depends": depends, "own marks": own, "own marks, long": (own + "\n") * 3000,
                           "long run": "waiting for the lock to be released\n" * 5000 + own}.items():
            with self.subTest(name):
                self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)


class SmartPathTest(unittest.TestCase):
    def test_disk_usage_paths_come_back(self):
        text = (DATA / "smart_path" / "du_release.txt").read_text(encoding="utf-8")
        raw = brevitron.compress(text)
        out = json.loads(raw)
        compact = "".join(t["Text"] for t in out["tokens"] if "Text" in t)
        # The release directory, named again and again, stands once over the lines under it; each size keeps
        # its line and the directory named alone stands as written.
        self.assertEqual(compact.count("/srv/app/releases/20240311-0912"), 2)
        self.assertIn("18M\tvendor/bundle\n", compact)
        self.assertIn("25M\t/srv/app/releases/20240311-0912\n", compact)
        self.assertLess(out["metadata"]["compressed_size"], len(text.encode()) // 2)
        self.assertEqual(brevitron.decompress(raw), text)


class HostileInputTest(unittest.TestCase):
    def test_long_runs_return(self):
        cases = {
            "key characters": "A" * 200_000 + " token",
            "hex dump": "0123456789abcdef" * 20_000,
            "private key without end": "-----BEGIN RSA PRIVATE KEY-----\n" + "QUFB" * 50_000,
            "dollars": "$" * 100_000 + " $S|3",
        }
        for name, text in cases.items():
            with self.subTest(name):
                raw = brevitron.compress(text)
                brevitron.decompress(raw)


if __name__ == "__main__":
    unittest.main()
