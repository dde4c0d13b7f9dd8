/*
 * Checks how Terraform output is recognised, shortened and expanded again. Small inline texts go
 * through tables that state the expected verdict or the exact output lines, while two stored logs,
 * a plan and a failed apply, go through the whole plugin. The path is detection, then compression,
 * then, for the plan, putting the dictionary's text back before comparing. Two further tables
 * cover the quick pre-check and the decision made from just the head and tail of a long text. The
 * tests share no state: each builds its own plugin, or calls the compaction function directly, so
 * they can run in any order.
 */
#include "plugins/terraform_plugin/terraform_plugin.hpp"

#include "core/text/lines.hpp"
#include "plugins/infra_test_support.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "support/plugin_harness.hpp"
#include "support/reads_whole_cases.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using terraform::compact_terraform;
using testing_support::make_slice;

// Recognition must work from a fragment, since a log can be cut anywhere: the head of a plan, one
// resource block, a progress line or a lone diagnostic is enough. The false rows matter as much,
// because they borrow Terraform's words in prose, YAML or another tool's messages. When a marker
// is loosened, those rows show what it starts to catch.
TEST(TerraformTest, Detect) {
  const testing_support::DetectCase cases[] = {
      {"WillPerform", "Terraform will perform the following actions:", true},
      {"PlanSummary", "Plan: 1 to add, 0 to change, 0 to destroy.", true},
      // "plan:" of a key or a sentence is no plan's summary.
      {"KeyEndingInPlan", "    rax_mon_notification_plan:\n      redirect: x\n", false},
      {"PlanInProse", "the PLAN: is ready", false},
      // A workflow that runs Terraform is a YAML document, its reader's.
      {"WorkflowRunningTerraform",
       "name: infra\non:\n  push:\n    branches: [main]\njobs:\n  plan:\n    runs-on: ubuntu-latest\n"
       "    steps:\n      - uses: hashicorp/setup-terraform@v3\n      - run: terraform plan -no-color\n",
       false},
      {"ApplyCommand", "$ terraform apply -auto-approve", true},
      {"Other", "planning the terraform migration", false},
      {"PlanPreamble",
       "Terraform used the selected providers to generate the following execution plan. Resource actions are\n"
       "indicated with the following symbols:\n  + create\n",
       true},
      // The paragraphs after the plan's head name no command.
      {"ResourceBlock",
       "  # aws_s3_bucket.notifications_0 will be created\n  + resource \"aws_s3_bucket\" \"notifications_0\" {\n"
       "      + bucket = \"example-notifications-0\"\n    }\n",
       true},
      {"ReplacedResource",
       "  # aws_instance.web must be replaced\n-/+ resource \"aws_instance\" \"web\" {\n      ~ ami = \"a\" -> \"b\"\n",
       true},
      {"ApplyProgress",
       "aws_s3_bucket.orders_0: Creating...\naws_s3_bucket.orders_0: Creation complete after 2s [id=example-orders-0]\n",
       true},
      {"DiagnosticLocation",
       "  with aws_s3_bucket.billing_3,\n  on buckets.tf line 12, in resource \"aws_s3_bucket\" \"billing_3\":\n", true},
      // A comment that says "will be" without a block after it, a colon
      // before "Creating...", a line of some other file.
      {"CommentOnly", "  # the cache will be created on first use\nsize = 10\n", false},
      {"OtherProgress", "Downloading: Creating...\n", false},
      {"OtherFileLine", "on main.py line 12, in handler\n", false},
      // A diagnostic after a blank line: in Terraform's box, or a provider's
      // failed change. Another tool's "Error:" line is not one.
      {"BoxedDiagnostic", "\u2502 Error: Invalid reference\n\u2502 \n", true},
      {"ProviderDiagnostic",
       "Error: creating S3 Bucket (example-billing-3): BucketAlreadyExists: The requested bucket name is not "
       "available.\n",
       true},
      {"OtherToolsError", "Error: Cannot find module 'express'\n", false},
      {"VerbWithoutName", "Error: creating the cache: disk full\n", false},
      {"ErrorNotAtLineStart", "fatal Error: creating S3 Bucket (b): x\n", false},
      // The command's markers hold in any letter case; the shapes' words only
      // in their own.
      {"MarkerInUpperCase", "TERRAFORM WILL PERFORM THE FOLLOWING ACTIONS:", true},
      {"ResourceBlockInUpperCase", "  # AWS_S3_BUCKET.X WILL BE CREATED\n  + RESOURCE \"aws_s3_bucket\" \"x\" {\n",
       false},
      {"ApplyProgressInUpperCase", "AWS_S3_BUCKET.ORDERS_0: CREATING...\n", false},
      {"DiagnosticLocationInUpperCase", "  ON BUCKETS.TF LINE 12, IN RESOURCE \"aws_s3_bucket\" \"b\":\n", false},
      {"ProviderDiagnosticInLowerCase", "error: creating S3 Bucket (b): x\n", false},
  };
  // The 0.9F is passed once for the whole table, so a row can state only whether it matches. A
  // shape that needs another figure would need a call of its own.
  testing_support::expect_detections(TerraformPlugin(), cases, 0.9F);
}

// The expected lists are exact and ordered, so they also fix where a line goes. The input's first
// line leads the output even when it is mere progress: in FailedApply the first "Creating..."
// stays and the second, for bucket[0], is dropped. The plan's counts come last in the input but
// move up to stand before the addresses. Merged completions keep the order in which they happened,
// bucket[1] before bucket[0], and are not sorted. The count of computed values closes the list.
TEST(TerraformTest, Compact) {
  // In Actions two "Plan:" lines compete and the last wins, giving "+2 ~1 -0" and not the nines;
  // "id" and "arn" are both known after apply, giving "computed: 2 attrs". How such a value is
  // treated depends on its place: "} -> (known after apply)" leaves its bracket and is counted,
  // one that forces a replacement stays whole and uncounted, and one under "Changes to Outputs:"
  // stays whole too. Letters give the action: A created, M updated, D destroyed, R replaced, *
  // read or moved. An empty list means that no compacted lines are expected.
  const testing_support::CompactCase cases[] = {
      {"Actions",
       "Terraform will perform the following actions:\n"
       "  # aws_instance.web will be created\n  + ami = \"ami-1\"\n  + id = (known after apply)\n"
       "  # aws_instance.api will be updated in-place\n"
       "Error: something broke\n"
       "  # aws_db.main will be destroyed\n  # module.vpc.aws_subnet.a[\"x\"] must be replaced\n"
       "  # aws_lb.edge will be replaced\n  # data.x.y will be read during apply\n"
       "      + arn = (known after apply)\nPlan: 9 to add, 9 to change, 9 to destroy.\n"
       "Plan: 2 to add, 1 to change, 0 to destroy.\n",
       {"Terraform will perform the following actions:", "PLAN: +2 ~1 -0", "A aws_instance.web", "+ ami = \"ami-1\"",
        "M aws_instance.api", "Error: something broke", "D aws_db.main", "R module.vpc.aws_subnet.a[\"x\"]",
        "R aws_lb.edge", "* data.x.y", "computed: 2 attrs"}},
      {"NoChanges", "Refreshing state...\n\nNo changes. Your infrastructure matches the configuration.\n",
       {"Refreshing state...", "ST:[CLEAN]"}},
      {"Import", "aws_instance.web: Importing...\n\nImport successful!\n", {"aws_instance.web: Importing...", "IMPORT: successful"}},
      {"Workspace", "  default\n* staging\n\nSwitched to workspace \"staging\".\n", {"default", "WS: * staging"}},
      {"WorkspaceWithoutListing", "Switched to workspace \"x\".\nnothing\n", {}},
      {"Version", "Checking\n Terraform v0.1\nTerraform v1.7.4\non linux_amd64\n", {"Checking", "Terraform v1.7.4"}},
      {"Nothing", "hello\nworld\n", {}},
      // The file and line under an error are kept with it; a location line elsewhere is not.
      {"ErrorLocation",
       "Terraform will perform the following actions:\n  on notes.tf line 3 (a quoted note)\n\n"
       "Error: Unsupported argument\n\n  on main.tf line 24, in module \"subnets\":\n  24:   zones  = var.zones\n\n"
       "An argument named \"zones\" is not expected here.\n",
       {"Terraform will perform the following actions:", "Error: Unsupported argument",
        "on main.tf line 24, in module \"subnets\":", "24:   zones  = var.zones",
        "An argument named \"zones\" is not expected here."}},
      // A plan keeps the values it knows, exactly as written; only the
      // alignment before "=" is squeezed and "(known after apply)" counted.
      {"KnownValues",
       "Terraform will perform the following actions:\n\n"
       "  # terraform_data.bucket will be created\n  + resource \"terraform_data\" \"bucket\" {\n"
       "      + id     = (known after apply)\n      + input  = {\n          + name   = \"acme-artifacts-12\"\n"
       "          + note   = \"two  spaces\"\n        }\n    }\n\n"
       "  # aws_security_group.web will be updated in-place\n  ~ resource \"aws_security_group\" \"web\" {\n"
       "        id   = \"sg-0a1\"\n      ~ tags = {\n          ~ \"Team\" = \"platform\" -> \"shop\"\n        }\n    }\n\n"
       "Plan: 1 to add, 1 to change, 0 to destroy.\n",
       {"Terraform will perform the following actions:", "PLAN: +1 ~1 -0", "A terraform_data.bucket", "+ input = {",
        "+ name = \"acme-artifacts-12\"", "+ note = \"two  spaces\"", "M aws_security_group.web", "id = \"sg-0a1\"",
        "~ tags = {", "~ \"Team\" = \"platform\" -> \"shop\"", "computed: 1 attrs"}},
      // A value after a nested map is its sibling: the closing brackets
      // before it stay, those at the block's end go.
      {"SiblingAfterNestedMap",
       "Terraform will perform the following actions:\n\n"
       "  # terraform_data.web will be updated in-place\n  ~ resource \"terraform_data\" \"web\" {\n"
       "        id     = \"3f5d\"\n      ~ input  = {\n          ~ root_block_device = {\n"
       "              ~ volume_size = 80 -> 100\n                # (1 unchanged attribute hidden)\n            }\n"
       "            tags              = {\n                Env  = \"prod\"\n            }\n        }\n"
       "      ~ output = {\n          - tags = {\n              - Env = \"prod\"\n            }\n"
       "        } -> (known after apply)\n      ~ note   = \"a\" -> \"b\"\n    }\n\n"
       "Plan: 0 to add, 1 to change, 0 to destroy.\n",
       {"Terraform will perform the following actions:", "PLAN: +0 ~1 -0", "M terraform_data.web", "id = \"3f5d\"",
        "~ input = {", "~ root_block_device = {", "~ volume_size = 80 -> 100", "# (1 unchanged attribute hidden)",
        "}", "tags = {", "Env = \"prod\"", "}", "}", "~ output = {", "- tags = {", "- Env = \"prod\"", "}", "}",
        "~ note = \"a\" -> \"b\"", "computed: 1 attrs"}},
      // A failed apply keeps what it created before the error, by address,
      // where the first completion stood; the diagnostic comes whole.
      {"FailedApply",
       "terraform_data.bucket[1]: Creating...\nterraform_data.bucket[1]: Creation complete after 0s [id=a1]\n"
       "terraform_data.bucket[0]: Creating...\nterraform_data.bucket[0]: Creation complete after 0s [id=b2]\n"
       "terraform_data.old: Destruction complete after 1s\n"
       "terraform_data.quota (local-exec): Executing: [\"/bin/sh\" \"-c\" \"exit 7\"]\n"
       "terraform_data.quota (local-exec): quota service refused: limit reached\n"
       "\nError: local-exec provisioner error\n\n  with terraform_data.quota,\n"
       "  on main.tf line 8, in resource \"terraform_data\" \"quota\":\n   8:   provisioner \"local-exec\" {\n\n"
       "Error running command 'exit 7': exit status 7.\n\n\nApply complete! Resources: 2 added, 0 changed, 1 destroyed.\n",
       {"terraform_data.bucket[1]: Creating...",
        "Creation complete: 2: terraform_data.bucket[1],terraform_data.bucket[0]",
        "Destruction complete: 1: terraform_data.old",
        "terraform_data.quota (local-exec): quota service refused: limit reached", "Error: local-exec provisioner error",
        "with terraform_data.quota,", "on main.tf line 8, in resource \"terraform_data\" \"quota\":",
        "8:   provisioner \"local-exec\" {", "Error running command 'exit 7': exit status 7.",
        "Apply complete! Resources: 2 added, 0 changed, 1 destroyed."}},
      // A tainted resource is replaced: its address, why, and its block stay.
      // A nested block opens after a blank line and is still the resource's;
      // a value that forces the replacement is kept though apply knows it.
      {"TaintedAndNested",
       "Terraform will perform the following actions:\n\n"
       "  # terraform_data.migrate is tainted, so must be replaced\n"
       "-/+ resource \"terraform_data\" \"migrate\" {\n"
       "      ~ id     = \"633b\" -> (known after apply)\n        # (1 unchanged attribute hidden)\n    }\n\n"
       "  # aws_instance.web must be replaced\n+/- resource \"aws_instance\" \"web\" {\n"
       "      ~ subnet_id = \"subnet-1\" -> (known after apply) # forces replacement\n\n"
       "      ~ root_block_device {\n          ~ volume_size = 80 -> 100\n            volume_type = \"gp3\"\n"
       "        }\n    }\n\n"
       "  # terraform_data.web[2] will be destroyed\n  # (because index [2] is out of range for count)\n"
       "  - resource \"terraform_data\" \"web\" {\n      - input = \"web-2\" -> null\n    }\n\n"
       "Plan: 2 to add, 0 to change, 3 to destroy.\n\nChanges to Outputs:\n  ~ web = \"a\" -> \"b\"\n",
       {"Terraform will perform the following actions:", "PLAN: +2 ~0 -3", "R terraform_data.migrate (tainted)",
        "# (1 unchanged attribute hidden)", "R aws_instance.web",
        "~ subnet_id = \"subnet-1\" -> (known after apply) # forces replacement", "~ root_block_device {",
        "~ volume_size = 80 -> 100", "volume_type = \"gp3\"", "D terraform_data.web[2]",
        "# (because index [2] is out of range for count)", "- input = \"web-2\" -> null", "Changes to Outputs:",
        "~ web = \"a\" -> \"b\"", "computed: 1 attrs"}},
      // The outputs a plan changes and an apply ends with are what the run
      // was asked for: each keeps its old and new value, a nested value its
      // brackets. An apply's progress follows a plan's outputs without a
      // blank line, at the margin, and ends them.
      {"Outputs",
       "Terraform will perform the following actions:\n\n"
       "Plan: 1 to add, 0 to change, 0 to destroy.\n\nChanges to Outputs:\n"
       "  + a_out        = (known after apply)\n  ~ env          = \"staging\" -> \"prod\"\n"
       "  - old          = {\n      - name = \"alpha\"\n    } -> null\n"
       "  + secret_thing = (sensitive value)\n"
       "terraform_data.a: Creating...\nterraform_data.a: Creation complete after 0s [id=5065]\n\n"
       "Apply complete! Resources: 1 added, 0 changed, 0 destroyed.\n\nOutputs:\n\n"
       "a_out = {\n  \"tags\" = [\n    \"x\",\n  ]\n}\nenv = \"prod\"\nsecret_thing = <sensitive>\n",
       {"Terraform will perform the following actions:", "PLAN: +1 ~0 -0", "Changes to Outputs:",
        "+ a_out = (known after apply)", "~ env = \"staging\" -> \"prod\"", "- old = {", "- name = \"alpha\"",
        "} -> null", "+ secret_thing = (sensitive value)", "Creation complete: 1: terraform_data.a",
        "Apply complete! Resources: 1 added, 0 changed, 0 destroyed.", "Outputs:", "a_out = {", "\"tags\" = [",
        "\"x\",", "]", "}", "env = \"prod\"", "secret_thing = <sensitive>"}},
      // A refresh that changes only outputs says the infrastructure stays.
      {"OutputsOnly",
       "terraform_data.a: Refreshing state... [id=5065]\n\nChanges to Outputs:\n"
       "  ~ env          = \"qa\" -> \"staging\"\n\n"
       "You can apply this plan to save these new output values to the Terraform\n"
       "state, without changing any real infrastructure.\n\n"
       "\u2500\u2500\u2500\u2500\n\nNote: You didn't use the -out option to save this plan, so Terraform can't\n",
       {"terraform_data.a: Refreshing state... [id=5065]", "Changes to Outputs:", "~ env = \"qa\" -> \"staging\"",
        "You can apply this plan to save these new output values to the Terraform",
        "state, without changing any real infrastructure."}},
      // The machine-readable run names the outputs a plan changes and gives
      // the values an apply leaves; a sensitive value stays hidden.
      {"JsonOutputs",
       "{\"@message\":\"Outputs: 3\",\"outputs\":{\"a\":{\"sensitive\":false,\"action\":\"noop\"},"
       "\"env\":{\"sensitive\":false,\"action\":\"update\"},\"new\":{\"sensitive\":false,\"action\":\"create\"}},"
       "\"type\":\"outputs\"}\n"
       "{\"@message\":\"Outputs: 3\",\"outputs\":{\"a\":{\"sensitive\":false,\"type\":\"string\",\"value\":"
       "{\"tags\":[\"x\",\"y\"]}},\"env\":{\"sensitive\":false,\"type\":\"string\",\"value\":\"qa\"},"
       "\"pw\":{\"sensitive\":true,\"type\":\"string\"}},\"type\":\"outputs\"}\n",
       {"{\"@message\":\"Outputs: 3\",\"outputs\":{\"a\":{\"sensitive\":false,\"action\":\"noop\"},"
        "\"env\":{\"sensitive\":false,\"action\":\"update\"},\"new\":{\"sensitive\":false,\"action\":\"create\"}},"
        "\"type\":\"outputs\"}",
        "Changes to Outputs:", "~ env", "+ new", "Outputs:", "a = {\"tags\":[\"x\",\"y\"]}", "env = \"qa\"",
        "pw = <sensitive>"}},
      // A warning is kept whole with its paragraph, as an error is: its
      // head names what the run left out.
      {"Warnings",
       "terraform_data.db: Destroying... [id=c1]\nterraform_data.db: Destruction complete after 0s\n\n"
       "Warning: Resource targeting is in effect\n\n"
       "You are creating a plan with the -target option, which means that the result\n"
       "of this plan may not represent all of the changes requested by the current\n"
       "configuration.\n\n"
       "The -target option is not for routine use, and is provided only for\n"
       "exceptional situations such as recovering from errors or mistakes.\n\n"
       "Destroy complete! Resources: 1 destroyed.\n",
       {"terraform_data.db: Destroying... [id=c1]", "Destruction complete: 1: terraform_data.db",
        "Warning: Resource targeting is in effect",
        "You are creating a plan with the -target option, which means that the result",
        "of this plan may not represent all of the changes requested by the current", "configuration.",
        "The -target option is not for routine use, and is provided only for",
        "exceptional situations such as recovering from errors or mistakes.",
        "Destroy complete! Resources: 1 destroyed."}},
      // A moved resource names where it went; its block's values stay.
      {"Moved",
       "Terraform will perform the following actions:\n\n"
       "  # aws_instance.a has moved to aws_instance.b\n    resource \"aws_instance\" \"b\" {\n"
       "        id = \"i-0a1\"\n        # (3 unchanged attributes hidden)\n    }\n\n"
       "Plan: 0 to add, 0 to change, 0 to destroy.\n",
       {"Terraform will perform the following actions:", "PLAN: +0 ~0 -0", "* aws_instance.a (moved to aws_instance.b)",
        "id = \"i-0a1\"", "# (3 unchanged attributes hidden)"}},
      // The machine-readable plan: every planned change by address, with
      // its reason; a diagnostic with its place and detail.
      {"JsonPlan",
       "{\"@level\":\"info\",\"@message\":\"Terraform 1.11.4\",\"type\":\"version\"}\n"
       "{\"@level\":\"info\",\"@message\":\"terraform_data.migrate: Plan to replace\",\"change\":{\"resource\":"
       "{\"addr\":\"terraform_data.migrate\"},\"action\":\"replace\",\"reason\":\"tainted\"},"
       "\"type\":\"planned_change\"}\n"
       "{\"@level\":\"info\",\"@message\":\"aws_s3_bucket.b[\\\"x\\\"]: Plan to create\",\"change\":{\"resource\":"
       "{\"addr\":\"aws_s3_bucket.b[\\\"x\\\"]\"},\"action\":\"create\"},\"type\":\"planned_change\"}\n"
       "{\"@level\":\"error\",\"@message\":\"Error: Invalid value\",\"diagnostic\":{\"severity\":\"error\","
       "\"summary\":\"Invalid value\",\"detail\":\"Must be \\\"a\\\".\",\"range\":{\"filename\":\"main.tf\","
       "\"start\":{\"line\":7}}},\"type\":\"diagnostic\"}\n"
       "{\"@level\":\"error\",\"@message\":\"Error: state lock failed\",\"type\":\"log\"}\n"
       "{\"@level\":\"info\",\"@message\":\"x: Refreshing state...\",\"type\":\"refresh_start\"}\n"
       "{\"@level\":\"info\",\"@message\":\"Plan: 1 to add, 0 to change, 1 to destroy.\",\"type\":\"change_summary\"}\n",
       {"{\"@level\":\"info\",\"@message\":\"Terraform 1.11.4\",\"type\":\"version\"}", "PLAN: +1 ~0 -1",
        "R terraform_data.migrate (tainted)", "A aws_s3_bucket.b[\"x\"]", "Error: Invalid value", "on main.tf line 7",
        "Must be \"a\".", "Error: state lock failed"}},
  };
  // The lambda adapts the two-argument function to a helper that supplies only the text. With a
  // null second argument the addresses come out in plain words, which is why the expected lists
  // can spell them out. The path with tokens is exercised by the stored plan in the next test.
  testing_support::expect_compactions([](std::string_view text) { return compact_terraform(text, nullptr); }, cases);
}

// Runs the plan through the plugin with a dictionary, so that repeated names may be replaced by
// tokens, and then expands it. The comparison is with the compacted plan and not with the original
// log: compaction drops lines for good, and only the tokens can be undone.
TEST(TerraformTest, PlanRoundTripsAddressesAndKeepsKnownValues) {
  const TerraformPlugin plugin;
  const std::string plan = testing::read_test_data("terraform", "plan.log");
  // An assertion that stops the test here: if the log is not recognised, the size and line checks
  // below would only add misleading failures.
  ASSERT_TRUE(plugin.detect(make_slice(plan)).matched);
  const testing::Compressed out = testing::compress_one(plugin, plan);
  // Measured on the text as compressed, before expansion makes it longer again. The bound is a
  // ratio to the stored log, so replacing that file with a smaller plan or one with more known
  // values can break this line without any change in the plugin.
  EXPECT_LT(out.text.size(), plan.size() / 2);
  // The dictionary must be the one returned with this very text, since the tokens have a meaning
  // only there.
  const std::string expanded = testing_support::rehydrated_with(plugin, out.text, out.dictionary);
  std::vector<std::string> lines;
  // The loop yields views into "expanded", so that string has to outlive the loop; each view is
  // copied into the vector, which then stands on its own. Comparing lines and not one long string
  // makes a failure easier to place.
  for (std::string_view line : text::lines(expanded, text::LineBreaks::kLf)) lines.emplace_back(line);
  // The addresses in plan order, each followed by the values the plan knows.
  const std::vector<std::string> want = {
      "Terraform used the selected providers to generate the following execution plan. Resource actions are",
      "PLAN: +3 ~1 -1",
      "D aws_instance.legacy_bastion",
      "- ami = \"ami-0c55b159cbfafe1f0\" -> null",
      "- instance_type = \"t2.micro\" -> null",
      "- tags = {",
      "- \"Name\" = \"bastion\"",
      "} -> null",
      "A aws_instance.web",
      "+ ami = \"ami-0abcdef1234567890\"",
      "+ instance_type = \"t3.small\"",
      "+ tags = {",
      "+ \"Name\" = \"web\"",
      "M aws_security_group.web",
      "id = \"sg-0a1b2c3d4e5f67890\"",
      "~ ingress = [",
      "+ cidr_blocks = [",
      "+ \"10.0.0.0/16\",",
      "]",
      "+ from_port = 443",
      "+ protocol = \"tcp\"",
      "+ to_port = 443",
      "},",
      "]",
      "name = \"web\"",
      "A module.network.aws_subnet.private[0]",
      "+ cidr_block = \"10.0.1.0/24\"",
      "A module.network.aws_subnet.private[1]",
      "+ cidr_block = \"10.0.2.0/24\"",
      "computed: 9 attrs",
  };
  // Whole lists are compared, so a missing, extra or moved line fails. The list agrees with its
  // own summary: "+3 ~1 -1" is met by three A lines (web, private[0] and private[1]), one M and
  // one D. It also shows the bracket rule: the "]" after ingress stays because "name" follows it,
  // the plain "}" closing the tags of aws_instance.web is left out at the block's end, and "} ->
  // null" stays there because it carries a value.
  EXPECT_EQ(lines, want);
}

// When an apply fails, the diagnostic is what the reader needs, so it must survive whole while the
// progress around it shrinks to one line per kind of completion.
TEST(TerraformTest, ApplyKeepsErrors) {
  const TerraformPlugin plugin;
  const std::string apply = testing::read_test_data("terraform", "apply_error.log");
  // Without a manager there are no tokens to expand, and the result can be compared with a literal
  // directly.
  const std::string out = testing::compress_one(plugin, apply, /*with_manager=*/false).text;
  // The adjacent literals join into one string, and the last has no line feed, so the output must
  // not end in one. The box sign stays on each line of the diagnostic, and so does the tab before
  // "status code": text inside a diagnostic is not squeezed as a plan's attributes are. The
  // address in the completion line stands in full although the "Modifying..." line above already
  // names it.
  EXPECT_EQ(out,
            "aws_security_group.web: Modifying... [id=sg-0a1b2c3d4e5f67890]\n"
            "Modifications complete: 1: aws_security_group.web\n"
            "│ Error: creating EC2 Instance: InvalidAMIID.NotFound: The image id '[ami-0abcdef1234567890]' does not exist\n"
            "│ \tstatus code: 400, request id: 2f6c8a57-5c2e-4f0b-9a1d-7d3c6b2e1f00\n"
            "│   with aws_instance.web,\n"
            "│   on main.tf line 12, in resource \"aws_instance\" \"web\":\n"
            "│   12: resource \"aws_instance\" \"web\" {");
}

// Only termination and a non-empty result are asked for here. What the output looks like is left
// open, so a change in how such text is shortened does not break the test.
TEST(TerraformTest, HostileInputsReturn) {
  const TerraformPlugin plugin;
  // A count of 1,048,576 digits fits no integer type, so code that converts it must cope with
  // overflow. The second line is a comment head of 262,144 letters that stops after "will be",
  // before the verb that would make it an action; a pattern that backtracks or recurses per
  // character would show itself here.
  const std::string huge = "Plan: " + std::string(1 << 20, '1') + " to add\n# " + std::string(1 << 18, 'a') + " will be";
  // The literal holds a zero byte after its first 15 characters, and a std::string built straight
  // from it would end there, leaving just the command line. The bytes 0xff and 0xfe occur in no
  // valid UTF-8, and one of them sits inside what would otherwise be an address.
  const std::string binary = testing_support::bytes("terraform plan\n\x00\xff # a\xfe will be created\n");
  // The braces copy both strings into a temporary list that lives as long as the loop, so the
  // reference is valid throughout.
  for (const std::string& text : {huge, binary}) EXPECT_FALSE(testing::compress_one(plugin, text).text.empty());
}

// The pre-check lets through what detection ranks, in the letter cases and
// blanks its words must allow for, and rules out the near misses.
std::string json_event(std::string_view type, std::string_view message) {
  // Builds one event of the machine-readable form, closed by a line feed so that calls can be
  // joined with "+" and still give one event per line. The message goes in unescaped: a quote or
  // backslash in it would break the JSON, so callers must pass plain text. Level, module and time
  // are the same for each event; only message and type vary. The views are turned into strings
  // because "+" needs a std::string operand here.
  return "{\"@level\":\"info\",\"@message\":\"" + std::string(message) +
         "\",\"@module\":\"terraform.ui\",\"@timestamp\":\"2026-12-16T13:54:42.553073Z\",\"type\":\"" +
         std::string(type) + "\"}\n";
}

// Each row gives a name, a head, a tail and whether the two ends prove that everything between
// them is one Terraform run. Both must agree: a good opening with no proper close fails, and so
// does a good close under a foreign opening. A wrong yes would have another command's output read
// as Terraform's.
TEST(TerraformTest, WholeRunKnownByItsEnds) {
  // The sentence breaks after "execution", whereas the preamble in the detection table keeps
  // "execution plan." on one line, so the header must be found however it is wrapped. The leading
  // line feed gives a blank line when this is put after other text.
  const std::string header =
      "\nTerraform used the selected providers to generate the following execution\nplan. Resource actions are "
      "indicated with the following symbols:\n  + create\n";
  // A command line and refresh lines may stand before the header. The "other log first" row puts a
  // foreign line in the same place and must fail.
  const std::string refreshed = "$ terraform apply\nnull_resource.a: Refreshing state... [id=1]\n" + header;
  std::string refresh_lines;
  // Gives four complete lines, app[0] to app[3], each ending in a line feed. The row for a cut
  // head then adds app[4] broken off inside "Refreshing", so an unfinished last line must not
  // spoil the match.
  for (int i = 0; i < 4; ++i) refresh_lines += fmt::format("terraform_data.app[{}]: Refreshing state... [id={}]\n", i, i);
  // What follows the close decides several rows. Outputs after "Apply complete!" still belong to
  // the run, but a second header after "Plan: 1 to add" starts another, and a "$ kubectl" line
  // after the events does too. A head made up of refresh lines is accepted without a header if the
  // tail closes with counts. In the last row head and tail are the same text, and the head already
  // holds the counts, so it is no longer refresh lines to its end and the answer is no.
  const std::vector<testing::EndsCase> cases = {
      {"plan counts close", header, "    }\n\nPlan: 2 to add, 0 to change, 0 to destroy.\n", true},
      {"apply outcome then outputs", refreshed,
       "Apply complete! Resources: 3 added, 0 changed, 0 destroyed.\n\nOutputs:\n\nip = \"10.0.0.1\"\n", true},
      {"failed apply ends in a diagnostic", header,
       "x: Creation complete after 1s\n\nError: local-exec provisioner error\n\n  with x,\n  on main.tf line 3\n",
       true},
      {"boxed diagnostic", header, "│ Error: quota reached\n│ \n│   with x,\n╵\n", true},
      {"no header", "x: Creating...\n", "Apply complete! Resources: 1 added, 0 changed, 0 destroyed.\n", false},
      {"other log first", "2024-01-01 starting\n" + header, "Plan: 1 to add, 0 to change, 0 to destroy.\n", false},
      {"cut before its close", header, "x: Still creating... [10s elapsed]\n", false},
      {"second run after the close", header,
       "Plan: 1 to add, 0 to change, 0 to destroy.\n" + header + "  + create\n", false},
      // The machine-readable form: an event per line from the first line to the last.
      {"event stream", json_event("version", "Terraform 1.11.4") + json_event("refresh_start", "a: Refreshing..."),
       json_event("planned_change", "a: Plan to create") + json_event("change_summary", "Plan: 1 to add"), true},
      {"event stream under its command line", "$ terraform plan -json\n" + json_event("version", "Terraform 1.11.4"),
       json_event("change_summary", "Plan: 1 to add"), true},
      {"event stream then another command", json_event("version", "Terraform 1.11.4"),
       json_event("change_summary", "Plan: 1 to add") + "$ kubectl get pods\nNo resources found.\n", false},
      {"another tool's records", "{\"level\":\"info\",\"msg\":\"start\"}\n",
       json_event("change_summary", "Plan: 1 to add"), false},
      // A state of many resources refreshes for longer than the head holds:
      // the head is refresh lines to its cut, the header is further on.
      {"refresh lines to the head's cut", refresh_lines + "terraform_data.app[4]: Refresh",
       "    }\n\nPlan: 2 to add, 1 to change, 8 to destroy.\n", true},
      {"refresh lines to the head's end", "$ terraform plan\n" + refresh_lines,
       "  }\n\nPlan: 0 to add, 0 to change, 1 to destroy.\n", true},
      {"refresh lines, then no close", refresh_lines, "terraform_data.app[9]: Refreshing state... [id=9]\n", false},
      {"refresh lines, then a second run", refresh_lines,
       "Plan: 1 to add, 0 to change, 0 to destroy.\n" + header + "  + create\n", false},
      {"a short text of refresh lines and counts", refresh_lines + "Plan: 1 to add, 0 to change, 0 to destroy.\n",
       refresh_lines + "Plan: 1 to add, 0 to change, 0 to destroy.\n", false},
  };
  testing::expect_reads_whole(TerraformPlugin(), cases);
}

// The pre-check and detection are separate readings of the same text, so a shape added to one has
// to be added to the other. Otherwise the pre-check would turn away text that detection would have
// matched.
TEST(TerraformTest, PreCheckAgreesWithDetection) {
  // The rows reach for details that a quick word search can miss: "network.tf.json" has more after
  // ".tf", "Still modifying..." has a word before its verb, " <= data" opens a block as "resource"
  // does, and the IAM error stands on the second line, so looking at the first alone is not
  // enough. "planned maintenance" contains "plan" but no summary, and a bare resource block
  // without its comment is configuration source, not a plan.
  testing_support::expect_pre_check_agrees(TerraformPlugin(), {
      {"PLAN: 1 TO ADD, 0 TO CHANGE, 0 TO DESTROY.", true},
      {"planned maintenance", false},
      {"aws_s3_bucket.logs: Destruction complete after 1s\n", true},
      {"  on network.tf.json line 4, in resource:\n", true},
      {"aws_instance.web: Still modifying... [10s elapsed]\n", true},
      {"  # aws_instance.web must be replaced\n-/+ resource \"aws_instance\" \"web\" {\n", true},
      {"  # module.db.data.x will be read during apply\n <= data \"aws_ami\" \"x\" {\n", true},
      // An ellipsis, a comment's "will be" without a block, a block without
      // one: nothing detection reads.
      {"collecting ... collected 9 items\n", false},
      {"  # the cache will be created on first use\nsize = 10\n", false},
      {"resource \"aws_s3_bucket\" \"logs\" {\n  bucket = \"x\"\n}\n", false},
      {"ok\nError: deleting IAM Role (api): DeleteConflict: x\n", true},
  });
}

}  // namespace
}  // namespace brevitron
