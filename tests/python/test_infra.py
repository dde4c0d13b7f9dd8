"""Test artifacts and infrastructure tool output end to end: JUnit XML and SARIF reports become summary
records, Kubernetes and Docker output loses its JSON log wrapping and keeps pod and container names in the
dictionary, and Ansible, Terraform, Pulumi, Helm and CloudFormation runs become a few lines. Broken or hostile
reports never fail a call."""
import json
import pathlib
import unittest

import brevitron

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def read(plugin, name):
    with open(DATA / plugin / name, encoding="utf-8", newline="") as f:
        return f.read()


def text_of(raw):
    """The text tokens of a compression, joined."""
    return "".join(t["Text"] for t in json.loads(raw)["tokens"] if "Text" in t)


class ArtifactSummaryTest(unittest.TestCase):
    def test_junit_reports_of_several_runners(self):
        # pytest's own one-line report goes to the pytest plugin, which the classifier names first;
        # the artifact plugin's reading of it is tested in C++.
        cases = [
            # A failing Surefire report carries Java stack traces, which the Java trace plugin is given first.
            ("surefire_passed.xml", [
                "JUNIT|SUMMARY|suites=1 tests=6 failures=0 errors=0 skipped=1 time=1.287s",
                "JUNIT|SKIP|sample=com.acme.orders.OrderRepositoryTest::migratesLegacyRows reason=needs the legacy dump",
            ]),
            ("jest.xml", [
                "JUNIT|SUMMARY|suites=2 tests=5 failures=1 errors=0 skipped=0 time=3.104s",
            ]),
        ]
        for name, wanted in cases:
            with self.subTest(name):
                report = read("artifact_summary", name)
                raw = brevitron.compress(report)
                lines = text_of(raw).splitlines()
                for line in wanted:
                    self.assertIn(line, lines)
                self.assertLess(len(text_of(raw)), len(report))
        jest = text_of(brevitron.compress(read("artifact_summary", "jest.xml"))).splitlines()
        self.assertTrue(any(line.startswith("!JUNIT|FAIL|suite=Cart test=Cart computes the total with discount::")
                            and "Expected: 90 Received: 100" in line for line in jest))

    def test_failing_cases_count_when_suites_carry_no_totals(self):
        report = ("<testsuite name=\"smoke\">\n"
                  + "".join(f"  <testcase classname=\"smoke.Checks\" name=\"check_{i}\" time=\"0.5\"/>\n"
                            for i in range(20))
                  + "  <testcase classname=\"smoke.Checks\" name=\"check_login\" time=\"1.25\">\n"
                    "    <failure message=\"status 500\">HTTP 500 from /login</failure>\n  </testcase>\n"
                    "</testsuite>\n")
        lines = text_of(brevitron.compress(report)).splitlines()
        self.assertIn("JUNIT|SUMMARY|suites=1 tests=21 failures=1 errors=0 skipped=0 time=0.000s", lines)
        self.assertIn("!JUNIT|FAIL|suite=smoke test=smoke.Checks::check_login time=1.250s "
                      "msg=status 500 HTTP 500 from /login", lines)

    def test_sarif_with_several_runs(self):
        # A report of native-code analysers; one on JavaScript reads to the classifier as Node.js output,
        # whose plugin the dispatcher then asks first.
        log = read("artifact_summary", "native_runs.sarif")
        # The report's own first line ("{") is no line of the summary.
        lines = text_of(brevitron.compress(log)).splitlines()
        self.assertEqual(lines, [
            "SARIF|SUMMARY|runs=2 results=5 error=2 warning=1 note=2 none=0 tools=CodeQL,clang-tidy inv=2 exec=fail:1",
            "!SARIF|EXEC|cmd=clang-tidy -p build engine/codec.c",
            "!SARIF|RESULT|level=error rule=cpp/overflow-buffer loc=engine/codec.c:118 "
            "msg=This write may overflow buffer of 64 bytes.",
            "!SARIF|RESULT|level=note rule=cpp/unused-static-function loc=engine/resize.c:41 "
            "msg=Static function scale_row is unreachable.",
            "!SARIF|RESULT|level=note rule=cpp/unused-static-function loc=engine/tables.c:9 "
            "msg=Static function dump_table is unreachable.",
            "!SARIF|RESULT|level=error rule=clang-analyzer-core.NullDereference loc=engine/codec.c:203 "
            "msg=Access to field 'len' results in a dereference of a null pointer.",
            "!SARIF|RESULT|level=warning rule=readability-magic-numbers loc=engine/resize.c:77 msg=255 is a magic number.",
            "SARIF|RULES|cpp/unused-static-function=2,clang-analyzer-core.NullDereference=1,cpp/overflow-buffer=1,"
            "readability-magic-numbers=1",
        ])

    def test_broken_and_hostile_reports_return(self):
        surefire = read("artifact_summary", "surefire.xml")
        laughs = ("<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                  + "".join(f"<!ENTITY lol{i} \"{('&lol' + str(i - 1) + ';') * 10 if i > 1 else '&lol;' * 10}\">"
                            for i in range(1, 10))
                  + "]>\n<testsuite><testcase name=\"&lol9;\"/></testsuite>\n")
        cases = {
            "truncated_xml": surefire[: len(surefire) // 2],
            "cut_inside_tag": "<testsuite tests=\"3\">\n<testcase name=\"a\"/>\n<testcase name=\"b",
            "wrong_root": "<html><testsuite-list/><testcase name=\"a\"/></html>\n",
            "mismatched": "<testsuite>\n<testcase name=\"a\"></testsuite></testcase>\n",
            "billion_laughs": laughs,
            "truncated_sarif": json.dumps(json.loads(read("artifact_summary", "codeql.sarif")))[:700],
            "sarif_runs_object": "{\"$schema\": \"sarif\", \"runs\": {\"tool\": {}, \"results\": []}}",
            "binary": "<testsuite>\x00\x01\ufffd<testcase name='x'/>\x7f</testsuite>",
            "huge_line": "<testsuite><testcase name=\"" + "x" * 300000 + "\"><failure>",
        }
        for name, text in cases.items():
            with self.subTest(name):
                raw = brevitron.compress(text)
                self.assertIsInstance(brevitron.decompress(raw), str)
                self.assertNotIn("lollollol", text_of(raw))


class KubernetesDockerTest(unittest.TestCase):
    def test_kubectl_logs_keep_the_application_records_and_pod_names(self):
        # An application's own JSON records keep their level and time: the
        # error and the fatal record are what a reader looks for.
        output = read("kubernetes_docker", "kubectl.log")
        raw = brevitron.compress(output)
        compact = text_of(raw)
        self.assertIn('"level":"error","ts":"2024-03-05T09:31:07.120Z","caller":"worker/main.go:52",'
                      '"message":"dial tcp 10.43.12.7:5672: connect: connection refused"}', compact)
        self.assertIn('"level":"fatal","ts":"2024-03-05T09:31:07.121Z","caller":"worker/main.go:53",'
                      '"message":"giving up after 5 attempts"}', compact)
        restored = brevitron.decompress(raw)
        self.assertIn("$ kubectl logs shop/shop-worker-5c4b7f9d8-m3n2b\n", restored)
        self.assertIn("registry.example.com/shop/worker@sha256:"
                      "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", restored)

    def test_docker_ids_become_references_and_come_back(self):
        output = read("kubernetes_docker", "docker.log")
        raw = brevitron.compress(output)
        compact = text_of(raw)
        # docker's own listing and build name the image by a reference; the
        # application's records that `docker logs` printed stay as written.
        for line in compact.splitlines():
            if not line.startswith("{"):
                self.assertNotIn("0f1e2d3c4b5a", line)
        self.assertIn('{"level":50,"time":1709630463120,"pid":1,"hostname":"0f1e2d3c4b5a",'
                      '"msg":"connect ECONNREFUSED 172.18.0.3:5432"}\n', compact)
        restored = brevitron.decompress(raw)
        self.assertIn("Successfully built 0f1e2d3c4b5a\n", restored)
        self.assertIn("4a1b9c3d2e7f   postgres:16", restored)


class InfrastructureToolTest(unittest.TestCase):
    def test_ansible_playbook_with_failed_task(self):
        lines = text_of(brevitron.compress(read("ansible", "playbook_failed.log"))).splitlines()
        self.assertEqual(lines[0], "PLAY [webservers] " + "*" * 62)
        # The failure stands under the task that raised it.
        failed = lines.index("TASK [Start nginx] failed:web2 ok:web1")
        self.assertTrue(lines[failed + 1].startswith("fatal: [web2]: FAILED! => "))
        self.assertIn("TASK [Install extra packages] changed:web1[curl,git] ok:web2[curl,git]", lines)
        self.assertEqual(lines[-1], "RECAP: web1 ok=6 changed=4 unreachable=0 failed=0 skipped=0 rescued=0 ignored=0"
                                    " | web2 ok=4 changed=3 unreachable=0 failed=1 skipped=0 rescued=0 ignored=0")

    def test_terraform_apply(self):
        raw = brevitron.compress(read("terraform", "apply.log"))
        # Known values stay as written; what apply finished is listed by address; the diagnostic comes whole.
        self.assertEqual(brevitron.decompress(raw).splitlines(), [
            "$ terraform apply -auto-approve",
            "PLAN: +1 ~1 -0",
            "A aws_s3_bucket.assets",
            '+ bucket = "shop-assets-prod"',
            "M aws_security_group.web",
            'id = "sg-0a1b2c3d4e5f67890"',
            'name = "web"',
            "~ tags = {",
            '~ "Team" = "platform" -> "shop"',
            "Modifications complete: 1: aws_security_group.web",
            "│ Error: creating S3 Bucket (shop-assets-prod): BucketAlreadyExists",
            "│   with aws_s3_bucket.assets,",
            '│   on storage.tf line 1, in resource "aws_s3_bucket" "assets":',
            '│    1: resource "aws_s3_bucket" "assets" {',
            "computed: 2 attrs",
        ])

    def test_terraform_clean_plan(self):
        plan = ("$ terraform plan\n"
                "aws_s3_bucket.assets: Refreshing state... [id=shop-assets-prod]\n"
                "aws_security_group.web: Refreshing state... [id=sg-0a1b2c3d4e5f67890]\n"
                "aws_instance.web: Refreshing state... [id=i-0123456789abcdef0]\n\n"
                "No changes. Your infrastructure matches the configuration.\n\n"
                "Terraform has compared your real infrastructure against your configuration and found no differences,"
                " so no changes are needed.\n")
        self.assertEqual(text_of(brevitron.compress(plan)), "$ terraform plan\nST:[CLEAN]")

    def test_pulumi_up(self):
        raw = brevitron.compress(read("pulumi", "up.log"))
        restored = brevitron.decompress(raw).splitlines()
        self.assertEqual(restored[0], "Updating (acme/web/dev)")
        self.assertIn("OPS: +3 ~1 -1", restored)
        self.assertEqual(restored[-5:], [
            "A pulumi:pulumi:Stack web-dev",
            "A aws:s3/bucket:Bucket site-bucket",
            "A aws:s3/bucketPolicy:BucketPolicy site-policy",
            "M aws:ec2/instance:Instance app-server",
            "D aws:ec2/securityGroup:SecurityGroup old-sg",
        ])

    def test_pulumi_preview(self):
        preview = ("Previewing update (acme/web/dev)\n\n"
                   "View in Browser (Ctrl+O): https://app.pulumi.com/acme/web/dev/previews/9a1b2c3d\n\n"
                   "     Type                 Name          Plan\n"
                   " +   pulumi:pulumi:Stack  web-dev       create\n"
                   " +   aws:s3:Bucket        site-bucket   create\n"
                   " +   aws:iam:Role         deploy-role   create\n\n"
                   "Resources:\n    + 3 to create\n")
        lines = text_of(brevitron.compress(preview)).splitlines()
        # The count under "Resources:" is the preview's outcome: it stays.
        self.assertEqual(lines[:4], ["Previewing update (acme/web/dev)", "Resources:", "+ 3 to create", "OPS: +3 ~0 -0"])
        self.assertEqual(len(lines), 7)

    def test_helm_upgrade(self):
        lines = text_of(brevitron.compress(read("helm", "upgrade.log"))).splitlines()
        self.assertEqual(lines, [
            "$ helm upgrade --install shop ./charts/shop --namespace production --wait",
            "NAME: shop | LAST DEPLOYED: Tue Mar 5 09:12:44 2024 | NAMESPACE: production | STATUS: deployed | "
            "REVISION: 7 | TEST SUITE: None",
        ])

    def test_cloudformation_stack_events(self):
        lines = text_of(brevitron.compress(read("cloudformation", "describe_stack_events.log"))).splitlines()
        self.assertEqual(lines[1], "EVENTS: CREATE_COMPLETE=2 CREATE_FAILED=1 CREATE_IN_PROGRESS=3 "
                                   "ROLLBACK_COMPLETE=1 ROLLBACK_IN_PROGRESS=1")
        self.assertIn("| CREATE_FAILED | ShopBucket | AWS::S3::Bucket | shop-assets already exists |", lines)


if __name__ == "__main__":
    unittest.main()
