"""A real terraform apply of 3000 hosts and probes (tests/data/terraform/make_fixtures.sh) comes back naming every
resource it created once: the run is read as one, so the "Creation complete" lines, each counting the names it lists,
and any creation line kept as written together name every created resource exactly once, and the plan's count is
terraform's own."""
import gzip
import json
import pathlib
import re
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "terraform"
CREATED = re.compile(r"^(\S+): Creation complete after ", re.M)
SUMMARY = re.compile(r"^Creation complete: (\d+): (.*)$", re.M)


class TerraformRunsTest(unittest.TestCase):
    def test_every_created_resource_is_named_once(self):
        with gzip.open(DATA / "fleet_apply.log.gz", "rt", encoding="utf-8") as f:
            text = f.read()
        created = CREATED.findall(text)
        self.assertEqual(len(created), 5998)
        restored = brevitron.decompress(brevitron.compress(text))
        named = CREATED.findall(restored)
        for count, names in SUMMARY.findall(restored):
            listed = names.split(",")
            self.assertEqual(int(count), len(listed))
            named += listed
        self.assertEqual(sorted(named), sorted(created))
        self.assertIn("Plan: 6000 to add", text)
        self.assertEqual(re.findall(r"^PLAN: (.*)$", restored, re.M), ["+6000 ~0 -0"])

    def test_failed_apply_keeps_what_it_created_before_the_error(self):
        text = (DATA / "failed_apply.log").read_text(encoding="utf-8")
        restored = brevitron.decompress(brevitron.compress(text))
        named = CREATED.findall(restored)
        for _, names in SUMMARY.findall(restored):
            named += names.split(",")
        self.assertEqual(sorted(named), sorted(f"terraform_data.bucket[{i}]" for i in range(16)))
        self.assertIn("exit status 7", restored)

    def test_plan_after_a_long_refresh_is_read_as_one(self):
        # A state of thousands of resources refreshes for more lines than the
        # head of a long input holds: the plan after them is still one run, its
        # actions and counts stated once, the refresh lines not repeated.
        plan = (DATA / "tainted_plan.log").read_text(encoding="utf-8")
        refresh = "".join(f"terraform_data.fleet[{i}]: Refreshing state... [id=5f0c{i:08x}-0d3e-4c1b-9a7e-2b8d6c4f1a90]\n"
                          for i in range(3000))
        text = refresh + plan
        self.assertGreater(len(refresh), 200 * 1024)
        restored = brevitron.decompress(brevitron.compress(text))
        self.assertEqual(re.findall(r"^PLAN: (.*)$", restored, re.M),
                         ["+{} ~{} -{}".format(*re.search(r"Plan: (\d+) to add, (\d+) to change, (\d+) to destroy",
                                                          plan).groups())])
        for address in re.findall(r"^  # (\S+) (?:will|must|is tainted)", plan, re.M):
            self.assertRegex(restored, rf"(?m)^[ADMR*] {re.escape(address)}(?: |$)")
        # The first line stands as it was; no other refresh line is written.
        self.assertEqual(restored.count("Refreshing state"), 1)


if __name__ == "__main__":
    unittest.main()
