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


if __name__ == "__main__":
    unittest.main()
