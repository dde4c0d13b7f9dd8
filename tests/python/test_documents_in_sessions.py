"""YAML, TOML and INI documents that no tool's reader claims, among other commands' output, are read whole and
come back with their values, whatever their size and road: a Kubernetes manifest stream, GitHub workflows and a
Compose file, Ansible's routing and configuration tables, Rust's channel manifest, pyproject.toml and setup.cfg
files, systemd units (tests/data/yaml/make_documents_sessions.sh), in sessions under 2 KiB, about 200 KiB and above
1 MiB. A reader of a tool's output (a Terraform plan, a playbook run, a Helm release) that took such a document for
its tool's output cut it to a few lines: a routing table that names a "..._plan:" module came back as 1.3 KB of
223 KB."""
import configparser
import gzip
import json
import pathlib
import re
import subprocess
import tomllib
import unittest

import brevitron
from test_document_values import SYSTEM_PYTHON

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "yaml"
SESSIONS = ["documents_sessions_small.log", "documents_sessions_small_errors.log", "documents_sessions_small_ini.log",
            "documents_sessions_bulk.log.gz", "documents_sessions_huge.log.gz"]


def read(name):
    path = DATA / name
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def commands(text):
    """Each command of a session (its prompt line) with what it printed."""
    parts = re.split(r"(?m)^(\$ .*)\n", text)
    return list(zip(parts[1::2], parts[2::2]))


def yaml_stream(text):
    """Every document of a YAML stream as JSON, read by PyYAML (a YAML 1.1 reader) in the system's python3; an
    application's own tag ("!REF x") is kept as text beside its value."""
    script = ("import json, sys, yaml\n"
              "def tagged(loader, suffix, node):\n"
              "    if isinstance(node, yaml.ScalarNode):\n"
              "        return '!' + suffix + ' ' + loader.construct_scalar(node)\n"
              "    if isinstance(node, yaml.SequenceNode):\n"
              "        return ['!' + suffix] + loader.construct_sequence(node, deep=True)\n"
              "    return {'!': suffix, **loader.construct_mapping(node, deep=True)}\n"
              "yaml.SafeLoader.add_multi_constructor('!', tagged)\n"
              "def plain(v):\n"
              "    if isinstance(v, dict):\n"
              "        return {repr(k): plain(x) for k, x in v.items()}\n"
              "    if isinstance(v, list):\n"
              "        return [plain(x) for x in v]\n"
              "    return v if isinstance(v, (str, int, float, bool, type(None))) else repr(v)\n"
              "json.dump([plain(d) for d in yaml.safe_load_all(sys.stdin.read())], sys.stdout, sort_keys=True)\n")
    done = subprocess.run([SYSTEM_PYTHON, "-c", script], input=text.encode("utf-8"), capture_output=True, check=True)
    return secrets_masked(json.loads(done.stdout))


SECRET_KEY = re.compile(r"(?i)password|passwd|secret")


def secrets_masked(value):
    """The value with what a key names as a secret masked: the output never holds a password, by design."""
    if isinstance(value, dict):
        return {k: "[masked]" if SECRET_KEY.search(k) else secrets_masked(v) for k, v in value.items()}
    if isinstance(value, list):
        return [secrets_masked(v) for v in value]
    return value


def ini_sections(text):
    """Sections with their keys and every value each key is given, in order (a unit repeats its keys)."""
    parser = configparser.RawConfigParser(strict=False, interpolation=None, dict_type=dict)
    parser.optionxform = str
    parser.read_string(text)
    return {name: dict(parser[name]) for name in parser.sections()}


def parse_for(command):
    """How the document a command printed is compared: by its values; None for output compared line for line."""
    if not command.startswith("$ cat "):
        return None
    if command.endswith((".yml", ".yaml")):
        return yaml_stream
    if command.endswith(".toml"):
        return tomllib.loads
    if command.endswith((".cfg", ".service")):
        return ini_sections
    return None


def round_trip(text):
    return brevitron.decompress(brevitron.compress(text))


class DocumentsInSessionsTest(unittest.TestCase):
    def assert_kept(self, given, restored):
        self.assertEqual([command for command, _ in restored], [command for command, _ in given])
        for (command, printed), (_, back) in zip(given, restored):
            with self.subTest(command[:100]):
                parse = parse_for(command)
                if parse is None:
                    self.assertEqual(back, printed)
                else:
                    self.assertEqual(parse(back), parse(printed))

    def test_every_document_keeps_its_values_and_the_commands_around_it_their_lines(self):
        for name in SESSIONS:
            with self.subTest(name):
                log = read(name)
                self.assert_kept(commands(log), commands(round_trip(log)))

    def test_each_document_alone_keeps_its_values(self):
        seen = set()
        for name in SESSIONS:
            for command, printed in commands(read(name)):
                parse = parse_for(command)
                if parse is None or printed in seen:
                    continue
                seen.add(printed)
                with self.subTest(command[:100]):
                    self.assertEqual(parse(round_trip(printed)), parse(printed))

    def test_a_short_session_comes_back_line_for_line(self):
        # Read whole as a shell session, each command's output went on to the readers of build output, which kept
        # of a document only its first line and the lines that say "error".
        for name in ["documents_sessions_small_errors.log", "documents_sessions_small_ini.log"]:
            with self.subTest(name):
                log = read(name)
                self.assertLess(len(log.encode("utf-8")), 2048)
                self.assertEqual(round_trip(log), log)

    def test_a_routing_table_naming_a_plan_is_not_read_as_a_terraform_plan(self):
        # Read whole, the table went to the reader of Terraform's plans by its "..._plan:" key.
        huge = commands(read("documents_sessions_huge.log.gz"))
        table = next(printed for command, printed in huge if command.endswith("general/meta/runtime.yml"))
        self.assertIn("rax_mon_notification_plan:", table)
        given = [("$ date -u", "Tue Dec 15 04:00:00 UTC 2026\n"), ("$ cat runtime.yml", table), ("$ echo $?", "0\n")]
        text = "".join(f"{command}\n{printed}" for command, printed in given)
        self.assertLess(len(text.encode("utf-8")), 1 << 20)
        restored = round_trip(text)
        self.assertNotIn("PLAN:", restored)
        self.assert_kept(given, commands(restored))


if __name__ == "__main__":
    unittest.main()
