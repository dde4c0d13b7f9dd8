/*
 * Checks how Pulumi's console output is recognised, shortened and brought back. Short texts in
 * tables go straight to the detector and to compact_pulumi, while a stored log of an update takes
 * the whole path through compression and expansion. The last two tests cover oversized and binary
 * input, and the agreement of the cheap pre-check with the detector.
 */
#include "plugins/pulumi_plugin/pulumi_plugin.hpp"

#include "plugins/infra_test_support.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

using pulumi::compact_pulumi;
using testing_support::make_slice;

TEST(PulumiTest, Detect) {
  // Several rows stand on either side of an edge. "Updating (" counts at the start of a line but
  // not in the middle of a sentence, and the "Resources:" heading and its counts match together,
  // while either one alone does not.
  const testing_support::DetectCase cases[] = {
      {"Preview", "Previewing update (dev)", true},
      {"Updating", "Updating (prod)", true},
      {"UpdatingOnALaterLine", "Logging in to the backend\nUpdating (prod)\n", true},
      // Prose about updating is no update run: a changelog entry.
      {"UpdatingInProse",
       "      - lambda - Wait for LastUpdateStatus = Successful\n        before updating "
       "(https://github.com/ansible-collections/community.aws/pull/857)\n",
       false},
      {"StackType", " +  pulumi:pulumi:Stack  web-dev  create", true},
      {"Command", "$ Pulumi Up --yes", true},
      {"Other", "pulumi preview", false},
      {"ConsoleLink", "View in Browser (Ctrl+O): https://app.pulumi.com/example/orders/prod/previews/5b0c6f1e", true},
      // The change summary is a paragraph of its own.
      {"ResourceSummary", "Resources:\n    + 9 to create\n    ~ 7 to update\n    16 changes. 14 unchanged\n", true},
      {"NothingChanged", "Resources:\n    23 unchanged\n", true},
      // A heading of another tool, and counts that are not under it.
      {"OtherResources", "Resources:\n    CPU: 2 cores\n    Memory: 4 GiB\n", false},
      {"CountsWithoutHeading", "    + 9 to create\n", false},
  };
  testing_support::expect_detections(PulumiPlugin(), cases, 0.9F);
}

TEST(PulumiTest, Compact) {
  // Each row lists the expected lines in their order: the first input line, the messages and
  // outcome counts, then OPS and the resources as A, M or D for create, update and delete. In
  // Steps, three + rows and one ~ row give "OPS: +3 ~1 -0"; the row that opens with a tree mark
  // has no sign and is neither counted nor listed.
  const testing_support::CompactCase cases[] = {
      {"Steps",
       "Previewing update (dev)\n"
       "     Type                 Name        Plan\n"
       " +   pulumi:pulumi:Stack  web-dev     create\n"
       " +   aws:s3:Bucket        site        create\n"
       " ├─  aws:s3:BucketPolicy  policy      create\n"
       " ~   aws:ec2:Instance     app         update\n"
       " +   aws:iam:Role         role        create\n"
       "error: update failed\n"
       "Resources:\n    +   3 to create\n    ~ 1 to update\n",
       // The counts under "Resources:" are the outcome a reader looks for.
       {"Previewing update (dev)", "error: update failed", "Resources:", "+ 3 to create", "~ 1 to update",
        "OPS: +3 ~1 -0", "A pulumi:pulumi:Stack web-dev",
        "A aws:s3:Bucket site", "M aws:ec2:Instance app", "A aws:iam:Role role"}},
      {"Delete", "Destroying (dev)\n -  aws:s3:Bucket  old  delete\n", {"Destroying (dev)", "OPS: +0 ~0 -1", "D aws:s3:Bucket old"}},
      {"UpOutcome",
       "Updating (prod)\n\nResources:\n    + 8 created\n    ~ 7 updated\n    1 failed\n    15 changes. 14 unchanged\n\n"
       "Duration: 48s\n    2 retries\n",
       {"Updating (prod)", "Resources:", "+ 8 created", "~ 7 updated", "1 failed", "15 changes. 14 unchanged"}},
      {"ResourcesLineSkipsOneLiner", "Updating (dev)\nResources:    5   unchanged\n",
       {"Updating (dev)", "Resources: 5 unchanged"}},
      {"Unchanged", "Previewing update (dev)\n\n    4    Unchanged\n    4 unchanged\n",
       {"Previewing update (dev)", "4 unchanged"}},
      {"UnchangedOnlyInOtherCase", "Previewing update (dev)\nall UNCHANGED\n", {}},
      {"Outputs", "Current stack outputs (3):\n    OUTPUT  VALUE\n    url  : http://x\n    ip   : 1.2.3.4\nx : y\n",
       {"Current stack outputs (3):", "OUTPUTS: 3"}},
      {"PluginInstall", "[resource plugin aws-6.0.0] installing\nSuccessfully installed plugin   aws\n",
       {"[resource plugin aws-6.0.0] installing", "Successfully installed plugin aws"}},
      {"Version", "pulumi version\nv3.108.1\n", {"pulumi version", "v3.108.1"}},
      {"Nothing", "hello\nworld\n", {}},
  };
  // The lambda fixes the dictionary to null, so names and types are expected in plain text and no
  // row depends on token numbering.
  testing_support::expect_compactions([](std::string_view text) { return compact_pulumi(text, nullptr); }, cases);
}

TEST(PulumiTest, UpRoundTripsResources) {
  const PulumiPlugin plugin;
  const std::string up = testing::read_test_data("pulumi", "up.log");
  // A log that the plugin does not recognise would make the comparison below pointless, so the
  // test stops here in that case.
  ASSERT_TRUE(plugin.detect(make_slice(up)).matched);
  const testing::Compressed out = testing::compress_one(plugin, up);
  // The expansion gives back the compact form, not the log. OPS agrees with the rows listed under
  // it: three A, one M and one D make +3 ~1 -1. The counts under "Resources:" are carried over
  // from the log, so they can differ, as "2 created" does here.
  EXPECT_EQ(testing_support::rehydrated_with(plugin, out.text, out.dictionary),
            "Updating (acme/web/dev)\n"
            "error: 1 error occurred:\n"
            "* creating S3 Bucket (site-bucket-5f3a9c1) Policy: operation error S3: PutBucketPolicy, https response "
            "error StatusCode: 403, AccessDenied: Access Denied\n"
            "error: update failed\n"
            "Resources:\n"
            "+ 2 created\n"
            "~ 1 updated\n"
            "- 1 deleted\n"
            "4 changes. 1 unchanged\n"
            "OPS: +3 ~1 -1\n"
            "A pulumi:pulumi:Stack web-dev\n"
            "A aws:s3/bucket:Bucket site-bucket\n"
            "A aws:s3/bucketPolicy:BucketPolicy site-policy\n"
            "M aws:ec2/instance:Instance app-server\n"
            "D aws:ec2/securityGroup:SecurityGroup old-sg\n");
}

TEST(PulumiTest, HostileInputsReturn) {
  const PulumiPlugin plugin;
  const std::string huge = "Updating (x)\n+ " + std::string(1 << 20, 'a') + ":b c\n";
  // bytes keeps the text behind the NUL, where a std::string made from the plain literal would
  // end. The blank after \xfe matters as well: a hex escape takes in every hex digit that follows,
  // so a "c" right behind it would become part of the number.
  const std::string binary = testing_support::bytes("pulumi up\n\x00\xff + a:b\xfe c\n");
  // The result only has to be non-empty; the point is that both texts get through the plugin
  // without a crash or a hang.
  for (const std::string& text : {huge, binary}) EXPECT_FALSE(testing::compress_one(plugin, text).text.empty());
}

// The pre-check lets through what detection ranks, in the letter cases and
// blanks its words must allow for, and rules out the near misses.
TEST(PulumiTest, PreCheckAgreesWithDetection) {
  // Each row is checked against detect and may_detect alike, so a false row must be ruled out by
  // the pre-check itself and not just by the detector. A text that the pre-check lets through for
  // the detector to refuse does not belong in this table.
  testing_support::expect_pre_check_agrees(PulumiPlugin(), {
      {"PREVIEWING UPDATE (dev):", true},
      {"updating the docs", false},
      {"Resources:\n    + 1 to create\n", true},
  });
}

}  // namespace
}  // namespace brevitron
