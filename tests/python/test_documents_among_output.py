"""JSON, YAML and XML documents among other commands' output are read whole, whatever their size and road: real
documents (botocore's endpoint table, iso-codes' tables, a SARIF report of clang's analyzer, a pytest JUnit report,
Kubernetes manifests written by kubectl, Ansible's routing table with its comment header and no "---") in shell
sessions made by tests/data/json/make_among_output_fixtures.sh, under 2 KiB, about 200 KiB and above 1 MiB (the
parallel road's size). No cut of the slicer (2000 lines, 128 KiB, a blank line) or of a chunk seam falls inside a
document, so each comes back with its values, and the commands around it come back line for line."""
import gzip
import json
import pathlib
import re
import unittest
import xml.etree.ElementTree as ET

import brevitron
from test_document_values import xml_values, yaml_values

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "json"
SESSIONS = ["documents_among_output_small.log", "documents_among_output_bulk.log.gz",
            "documents_among_output_huge.log.gz"]


def read(name):
    path = DATA / name
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8", newline="") as f:
        return f.read()


def commands(text):
    """Each command of a session (its prompt line) with what it printed."""
    parts = re.split(r"(?m)^(\$ .*)\n", text)
    return list(zip(parts[1::2], parts[2::2]))


def parse_for(command):
    """How the document a command printed is compared: by its values; None for output compared line for line."""
    if command.endswith(".sarif"):
        return sarif_kept
    if command.endswith("report.xml"):
        return junit_kept
    if command.startswith("$ jq") or (command.startswith("$ cat") and command.endswith(".json")):
        return json.loads
    if command.startswith("$ xmllint") or (command.startswith("$ cat") and command.endswith(".xml")):
        return xml_values
    if command.startswith(("$ kubectl", "$ cat", "$ head")) and command.endswith((".yml", ".yaml")):
        return yaml_values
    if command.startswith("$ kubectl"):
        return yaml_values
    return None


def sarif_kept(test, printed, back):
    """A SARIF report is its reader's: one summary of all its results, each result kept."""
    report = json.loads(printed)
    results = [r for run in report["runs"] for r in run.get("results", [])]
    test.assertEqual(back.count("SARIF|SUMMARY|"), 1)
    test.assertIn(f"SARIF|SUMMARY|runs={len(report['runs'])} results={len(results)} ", back)
    for result in results:
        test.assertIn(result["message"]["text"], back)


def junit_kept(test, printed, back):
    """A JUnit report comes back as it was, or as its reader's one summary with the report's counts and every
    failing test."""
    if not back.startswith("JUNIT|"):
        test.assertEqual(xml_values(back), xml_values(printed))
        return
    suite = ET.fromstring(printed.encode("utf-8")).find("testsuite")
    test.assertEqual(back.count("JUNIT|SUMMARY|"), 1)
    test.assertIn(f"tests={suite.get('tests')} failures={suite.get('failures')} errors={suite.get('errors')} ", back)
    for case in suite.iter("testcase"):
        if case.find("failure") is not None:
            test.assertIn(f"test={case.get('classname')}::{case.get('name')} ", back)


def round_trip(text):
    return brevitron.decompress(brevitron.compress(text))


class DocumentsAmongOutputTest(unittest.TestCase):
    def assert_session_kept(self, given, restored):
        self.assertEqual([command for command, _ in restored], [command for command, _ in given])
        for (command, printed), (_, back) in zip(given, restored):
            with self.subTest(command[:90]):
                parse = parse_for(command)
                if parse is None:
                    self.assertEqual(back, printed)
                elif parse in (sarif_kept, junit_kept):
                    parse(self, printed, back)
                else:
                    self.assertEqual(parse(back), parse(printed))

    def test_every_document_keeps_its_values_and_the_commands_around_it_their_lines(self):
        for name in SESSIONS:
            with self.subTest(name):
                log = read(name)
                self.assert_session_kept(commands(log), commands(round_trip(log)))

    def test_each_document_alone_keeps_its_values(self):
        seen = set()
        for name in SESSIONS:
            for command, printed in commands(read(name)):
                parse = parse_for(command)
                if parse is None or printed in seen:
                    continue
                seen.add(printed)
                with self.subTest(command[:90]):
                    if parse in (sarif_kept, junit_kept):
                        parse(self, printed, round_trip(printed))
                    else:
                        self.assertEqual(parse(round_trip(printed)), parse(printed))

    def test_a_document_beyond_the_slicers_limits_on_the_sequential_road(self):
        # botocore's endpoint table (over 800 KiB, 27,000 lines) between two commands, under the parallel road's
        # size: the slicer's 2000-line and 128 KiB cuts would fall inside it.
        huge = commands(read("documents_among_output_huge.log.gz"))
        table = next(pair for pair in huge if pair[0].endswith("endpoints.json"))
        given = [("$ date -u", "Tue Dec 15 04:00:00 UTC 2026\n"), table, ("$ echo $?", "0\n")]
        text = "".join(f"{command}\n{printed}" for command, printed in given)
        self.assertLess(len(text.encode("utf-8")), 1 << 20)
        self.assert_session_kept(given, commands(round_trip(text)))


if __name__ == "__main__":
    unittest.main()
