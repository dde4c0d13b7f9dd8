"""Every output of the corpus (tests/corpus: real tool runs made by the scripts under tests/corpus/scripts, and
hand-written outputs of tools this machine lacks) through compress and decompress. MANIFEST.tsv names, per file,
the plugin or version-control tool it is meant for, the checks that apply and a record that only that plugin
writes (the output names no plugin, so that record shows which one handled the file); <file>.facts lists what a
reader of the compressed output must still find in it (see read_facts)."""
import gzip
import json
import pathlib
import re
import unittest

import brevitron

CORPUS = pathlib.Path(__file__).resolve().parent.parent / "corpus"

# The plugin registry, in registry order, and the version-control tools whose output the vcs plugin reads.
PLUGINS = [
    "android_gradle", "ansible", "ansi_cleaner", "artifact_summary", "bazel", "cloud_log", "cloudformation",
    "ci_log", "db_log", "dotnet", "gcc_log", "helm", "java_stack", "json", "kubernetes_docker", "ls_listing",
    "ndjson", "markdown", "maven", "node_error", "nodejs", "noise_filter", "generic_text", "php_ruby", "protobuf",
    "pulumi", "privacy", "pytest", "python_traceback", "rust_go", "shell_session", "smart_code", "smart_path",
    "spring_boot", "sql", "static_rule", "syslog", "terraform", "toml_ini", "unity_unreal", "web_log",
    "xcode_log", "webpack_vite", "xml_html", "vcs", "git_diff", "yaml",
]
VCS_TOOLS = ["git", "hg", "svn", "p4", "cvs", "bzr", "darcs", "fossil", "gh", "glab", "az", "bitbucket", "gerrit",
             "repo"]
TARGETS = set(PLUGINS) | {f"vcs_{tool}" for tool in VCS_TOOLS}
# A reference token: a path, package, directory, macro or compile-command entry of the dictionary.
REFERENCE = re.compile(r"\$(?:PK|P|D|M|C)\d+(?![0-9])")
CHECKS = {"never_expand", "reversible", "records", "same_json", "escapes_removed"}


def read_manifest():
    entries = []
    with open(CORPUS / "MANIFEST.tsv", encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    for row in rows[1:]:
        name, target, checks, marker = row
        entries.append({"file": name, "target": target,
                        "checks": set() if checks == "-" else set(checks.split(",")),
                        "marker": None if marker == "-" else marker})
    return entries


def read_text(path):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def read_facts(path):
    """The facts of an output, one (file, line, text) per line of <file>.facts, tab-separated; an empty list when
    the output has none. A file and a line: an error line's position, which must stand on one line of the result,
    and its message, which must be in it. "-" and "-": a text that must be in the result (an exception type and
    message, a failing test id, an exit code, a failure count). "!" and "-": a text that must be neither in the
    compressed form nor in the result, such as a success claim for a run that failed."""
    facts_path = path.with_name(path.name + ".facts")
    if not facts_path.exists():
        return []
    with open(facts_path, encoding="utf-8") as f:
        return [tuple(line.rstrip("\n").split("\t", 2)) for line in f if line.strip()]


def compressed_size(output):
    """The size of the compressed form, measured from the tokens themselves."""
    size = 0
    for token in output["tokens"]:
        if "Text" in token:
            size += len(token["Text"].encode("utf-8"))
        elif "DictRef" in token:
            size += len(token["DictRef"].encode("utf-8"))
        else:
            size += len(token["Marker"]["value"].encode("utf-8")) + 4
    return size


def kept_whole_size(text, output):
    """The bytes of `text` as an output that carries it whole holds it: a line that would otherwise be read as a
    record carries a mark that keeps it literal, and replaced secrets add their legend line. An output of at most
    this size has not grown."""
    compact = compressed_text(output)
    size = len(text.encode("utf-8")) + compact.count("\x10")
    legend = compact.rfind("[legend] ")
    if legend != -1 and (legend == 0 or compact[legend - 1] == "\n"):
        size += len(compact[legend:].encode("utf-8")) + 1
    return size


def compressed_text(output):
    return "".join(t.get("Text") or t.get("DictRef") or t["Marker"]["value"] for t in output["tokens"])


def assert_facts_kept(test, path, compressed, restored):
    """Every fact of the output at `path` (read_facts) holds for its compressed form and decompressed result."""
    restored_lines = restored.splitlines()
    for file, line, text in read_facts(path):
        with test.subTest(fact=f"{file}:{line} {text}"):
            if file == "!":
                test.assertNotIn(text, compressed, "a failure reads as a success")
                test.assertNotIn(text, restored, "a failure reads as a success")
                continue
            if file == "~":
                test.assertRegex(restored, text, "fact lost")
                continue
            test.assertIn(text, restored, f"{text!r} of {file}:{line} lost")
            if file != "-":
                # The file and the line number stand together on one line, as every tool prints them.
                number = re.compile(rf"(?<![0-9]){line}(?![0-9])")
                test.assertTrue(any(file in l and number.search(l) for l in restored_lines), f"{file}:{line} lost")


MANIFEST = read_manifest()


class ManifestTest(unittest.TestCase):
    def test_every_plugin_and_tool_has_output(self):
        covered = {entry["target"] for entry in MANIFEST}
        self.assertEqual(sorted(TARGETS - covered), [])

    def test_entries_are_well_formed(self):
        listed = set()
        for entry in MANIFEST:
            with self.subTest(entry["file"]):
                self.assertIn(entry["target"], TARGETS)
                self.assertLessEqual(entry["checks"], CHECKS)
                self.assertTrue((CORPUS / entry["file"]).is_file())
                self.assertNotIn(entry["file"], listed)
                listed.add(entry["file"])
        # Every output file of the corpus is in the manifest, so none is silently left untested.
        on_disk = {p.relative_to(CORPUS).as_posix() for p in CORPUS.rglob("*")
                   if p.is_file() and p.parent.name != "scripts" and p.suffix != ".tsv"
                   and not p.name.endswith(".facts")}
        self.assertEqual(sorted(on_disk - listed), [])

    def test_corpus_stays_small(self):
        total = sum(p.stat().st_size for p in CORPUS.rglob("*") if p.is_file())
        self.assertLess(total, 8 << 20)


# Outputs that now reach the plugin meant for them (or another that claims them), instead of the
# path plugin that kept them whole, and lose what that plugin drops or changes. Each goes when the
# fault is mended; the test fails on an output that no longer fails its checks.
EXPOSED_FAULTS = {}


class CorpusTest(unittest.TestCase):
    def test_outputs(self):
        for entry in MANIFEST:
            with self.subTest(entry["file"]):
                if entry["file"] not in EXPOSED_FAULTS:
                    self.check(entry)
                    continue
                try:
                    self.check(entry)
                except AssertionError:
                    continue
                self.fail(f"mended ({EXPOSED_FAULTS[entry['file']]}): remove it from EXPOSED_FAULTS")

    def check(self, entry):
        path = CORPUS / entry["file"]
        text = read_text(path)
        raw = brevitron.compress(text)
        output = json.loads(raw)
        self.assertEqual(list(output), ["tokens", "dictionary", "metadata"])
        self.assertEqual(output["metadata"]["original_size"], len(text.encode("utf-8")))
        self.assertEqual(output["metadata"]["compressed_size"], compressed_size(output))
        restored = brevitron.decompress(raw)
        self.assertIsInstance(restored, str)
        # Every reference that compression wrote is expanded again.
        self.assertEqual(set(REFERENCE.findall(restored)) - set(REFERENCE.findall(text)), set())

        if entry["marker"] is not None:
            # The record that only the intended plugin writes shows that it handled the output.
            self.assertIn(entry["marker"], compressed_text(output))
        if "never_expand" in entry["checks"]:
            self.assertLessEqual(compressed_size(output), kept_whole_size(text, output))
        if "reversible" in entry["checks"]:
            self.assertEqual(restored, text)
        if "records" in entry["checks"]:
            self.assert_records_kept(text, restored)
        if "escapes_removed" in entry["checks"]:
            # Terminal colours never reach the compressed form.
            self.assertIn("\x1b[", text)
            self.assertNotIn("\x1b", compressed_text(output))
        if "same_json" in entry["checks"]:
            # A JSON document comes back compact, as the same value.
            self.assertEqual(json.loads(restored), json.loads(text))

        assert_facts_kept(self, path, compressed_text(output), restored)

    def assert_records_kept(self, text, restored):
        """Every non-blank input line comes back unchanged, in input order; added lines may stand between."""
        pending = iter(restored.splitlines())
        for line in text.splitlines():
            if not line.strip():
                continue
            self.assertIn(line, pending, f"line lost or out of order: {line!r}")


if __name__ == "__main__":
    unittest.main()
