"""Real JSON, YAML, TOML and XML documents of every size go through compress and decompress and come back with
the same values, compared as parsed documents (tests/data/<kind>/make_fixtures.sh tells where each comes from).
YAML is read by the system's python3 with PyYAML: CPython 3.13 here has no YAML reader."""
import configparser
import gzip
import json
import pathlib
import re
import subprocess
import tomllib
import unittest
import xml.etree.ElementTree as ET

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
SYSTEM_PYTHON = "/usr/bin/python3"


def read_text(path):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def round_trip(text):
    raw = brevitron.compress(text)
    output = json.loads(raw)
    return output, brevitron.decompress(raw)


def xml_values(text):
    """The element tree as nested tuples; white space that only lays out the markup (text or tail made of
    white space alone) is no value."""
    def walk(element):
        text = element.text if element.text and element.text.strip() else None
        tail = element.tail if element.tail and element.tail.strip() else None
        return (element.tag, sorted(element.attrib.items()), text, tail, [walk(child) for child in element])
    return walk(ET.fromstring(text.encode("utf-8")))


def yaml_values(text):
    """The document as JSON, read by PyYAML in the system's python3 (dates written as text)."""
    script = ("import json, sys, yaml\n"
              "def plain(v):\n"
              "    if isinstance(v, dict):\n"
              "        return {repr(k): plain(x) for k, x in v.items()}\n"
              "    if isinstance(v, list):\n"
              "        return [plain(x) for x in v]\n"
              "    return v if isinstance(v, (str, int, float, bool, type(None))) else repr(v)\n"
              "json.dump(plain(yaml.safe_load(sys.stdin.read())), sys.stdout, sort_keys=True)\n")
    done = subprocess.run([SYSTEM_PYTHON, "-c", script], input=text.encode("utf-8"), capture_output=True,
                          check=True)
    return json.loads(done.stdout)


def ini_values(text):
    """Sections and their keys and values as written (no interpolation, keys case kept)."""
    parser = configparser.RawConfigParser(strict=False)
    parser.optionxform = str
    parser.read_string(text)
    return {name: dict(parser[name]) for name in parser}


def toml_or_ini_values(text):
    try:
        return tomllib.loads(text)
    except tomllib.TOMLDecodeError:
        return ini_values(text)


FIXTURES = {
    "json": (["iso_639_5_schema.json", "iso_3166_2.json.gz", "pricing.json.gz", "endpoints.json.gz",
              "docker_inspect.json", "actions_runs.json"], json.loads),
    "toml_ini": (["tomlpp_example.toml", "tomlpp_benchmark.toml", "rust_channel_manifest.toml.gz",
                  "pyproject.toml", "netbox_poetry_lock.toml.gz", "mypy_modules.ini", "mypy_ansible_core.ini",
                  "gitconfig.ini"], toml_or_ini_values),
    "xml_html": (["polkit_catalog.xml", "xkb_evdev.xml.gz", "freedesktop_mime.xml.gz"], xml_values),
    "yaml": (["ansible_failure_test.yml", "service.yaml", "aws_changelog.yaml.gz", "endpoints.yaml.gz"], yaml_values),
}


class DocumentValuesTest(unittest.TestCase):
    def test_documents_come_back_with_the_same_values(self):
        for kind, (names, parse) in FIXTURES.items():
            for name in names:
                with self.subTest(f"{kind}/{name}"):
                    text = read_text(DATA / kind / name)
                    output, restored = round_trip(text)
                    self.assertEqual(parse(restored), parse(text))
                    self.assertLessEqual(output["metadata"]["compressed_size"], len(text.encode("utf-8")))

    def test_json_members_come_back_in_their_order(self):
        # A printed package.json reads name, version, scripts, dependencies: in that order it comes back,
        # nested objects too, and a key written twice stays twice.
        deps = {f"@scope/package-{c}{n}": f"^{i}.{n}.0" for i, c in enumerate("zyxwvutsrq") for n in range(6)}
        package = {"name": "web-app", "version": "2.4.1", "private": True,
                   "scripts": {"start": "node server.js", "build": "vite build", "test": "vitest run"},
                   "dependencies": deps, "devDependencies": {"vite": "^5.0.0", "eslint": "^8.56.0"},
                   "engines": {"node": ">=20"}}
        text = json.dumps(package, indent=2) + "\n"
        text = text.replace('"private": true,', '"private": true,\n  "private": false,')
        output, restored = round_trip(text)
        self.assertLess(output["metadata"]["compressed_size"], len(text.encode("utf-8")))
        pairs = lambda doc: json.loads(doc, object_pairs_hook=lambda members: members)
        self.assertEqual(pairs(restored), pairs(text))

    def test_markdown_documents_come_back_line_for_line(self):
        # What a Markdown document may lose: the values of secrets, written as [SEC]. Its comments, an HTML table
        # or block come back line for line, as written.
        def lines(text):
            return text.splitlines()

        for name in ["pyyaml_readme.md", "apt_readme.md", "nodejs_crypto.md.gz", "nodejs_changelog_v12.md.gz"]:
            with self.subTest(name):
                text = read_text(DATA / "markdown" / name)
                output, restored = round_trip(text)
                want, got = lines(text), lines(restored)
                self.assertEqual(len(got), len(want))
                for line, expected in zip(got, want):
                    if line != expected:
                        self.assertIn("[SEC]", line)
                        self.assertRegex(expected, "^" + re.escape(line).replace(re.escape("[SEC]"), ".+") + "$")
                self.assertLessEqual(output["metadata"]["compressed_size"], len(text.encode("utf-8")))

    def test_yaml_lists_are_not_cut_and_block_scalars_keep_their_line_break(self):
        steps = "".join(f"  - name: step {i}\n    run: make target-{i}\n" for i in range(61))
        script = "".join(f"    line {i} of the script\n" for i in range(60))
        doc = f"name: build\ntrigger: push\nsteps:\n{steps}notes: |\n{script}"
        self.assertGreater(len(doc), 2048)
        output, restored = round_trip(doc)
        self.assertEqual(yaml_values(restored), yaml_values(doc))
        self.assertIn("step 60", restored)
        self.assertNotIn("truncated", restored)
        self.assertTrue(yaml_values(restored)["'notes'"].endswith("line 59 of the script\n"))

    def test_tab_indented_code_and_tab_separated_rows_keep_their_tabs(self):
        doc = ("# Building\n\nAPT uses CMake. To build in the source tree, run:\n\n\tcmake .\n\n"
               "Then:\n\n\t\tmake -j4 install\n\n- [docs](https://example.org/docs)\n- tests\n\n"
               "name\tsize\tkind\ncore.so\t812\tlibrary\n")
        output, restored = round_trip(doc)
        for line in ["\tcmake .", "\t\tmake -j4 install", "name\tsize\tkind", "core.so\t812\tlibrary"]:
            self.assertIn(line, restored.splitlines())


if __name__ == "__main__":
    unittest.main()
