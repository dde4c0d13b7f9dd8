/*
 * Checks that CloudFormation event listings are told apart from text that only names the service,
 * and that compacting them keeps what matters. Compacted output is the first line as an anchor, a
 * line of counts per status if any were counted, the listed lines with their spaces squeezed, and
 * then alert lines not listed yet. Small hand-made texts pin these rules, and a stored listing and
 * hostile input run through the plugin itself.
 */
#include "plugins/cloudformation_plugin/cloudformation_plugin.hpp"

#include "plugins/infra_test_support.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

using cloudformation::compact_cloudformation;
using testing_support::make_slice;

// A finished status such as CREATE_COMPLETE is not enough alone, while in-progress and rollback
// ones are, in either case of letters. File paths and prose with the service name do not count,
// but one quoted file line does not spoil a real listing.
TEST(CloudFormationTest, Detect) {
  const testing_support::DetectCase cases[] = {
      {"Name", "AWS::CloudFormation::Stack", true},
      {"InProgressAnyCase", "web create_in_progress", true},
      {"UpdateRollback", "UPDATE_ROLLBACK_COMPLETE", true},
      {"OtherStatus", "CREATE_COMPLETE", false},
      // A search over a source tree names CloudFormation in its files and code.
      {"GrepListing",
       "./modules/cloudformation_stack_set.py:11:module: cloudformation_stack_set\n"
       "./modules/cloudformation_stack_set.py:208:  community.aws.cloudformation_stack_set:\n"
       "./modules/ecs_task.py:363:        tags=dict(required=False, type='dict'),\n",
       false},
      {"EventsQuotingAFile",
       "stack events\n./template.yaml:3: AWS::CloudFormation::Stack CREATE_IN_PROGRESS\nweb CREATE_IN_PROGRESS\n"
       "db CREATE_IN_PROGRESS\n",
       true},
      {"Command", "$ aws cloudformation describe-stack-events --stack-name web", true},
      // A package list names the service in its descriptions.
      {"PackageDescription", "ruby-aws-sdk-cloudformation - AWS SDK for Ruby - AWS CloudFormation\n", false},
      {"ServiceNameInProse", "Deploys with aws cloudformation-guard rules\n", false},
      // Text that only names the service is no event listing.
      {"ServiceNamedInAChangelog", "- cloudformation - add support for tags (#123)\n- s3_bucket - fix ACLs\n", false},
  };
  testing_support::expect_detections(CloudFormationPlugin(), cases, 0.9F);
}

// The list stops after 80 events, yet the counts cover all 100. Row 90 lies past that cut and
// still appears, because a rollback is an alert.
std::vector<std::string> hundred_events_want() {
  std::vector<std::string> want = {"stack events", "EVENTS: CREATE_IN_PROGRESS=99 UPDATE_ROLLBACK_IN_PROGRESS=1"};
  for (int i = 1; i <= 80; ++i) want.push_back("r" + std::to_string(i) + " CREATE_IN_PROGRESS AWS::S3::Bucket");
  want.push_back("r90 UPDATE_ROLLBACK_IN_PROGRESS x");
  return want;
}

std::string hundred_events() {
  std::string text = "stack events\n";
  for (int i = 1; i <= 100; ++i) {
    // Row 90 has runs of spaces on purpose: the wanted output has them squeezed to one.
    text += "r" + std::to_string(i) + (i == 90 ? "   UPDATE_ROLLBACK_IN_PROGRESS  x\n" : " CREATE_IN_PROGRESS AWS::S3::Bucket\n");
  }
  return text;
}

// In the first case "web CREATE_COMPLETE" ends its line, so CREATE_COMPLETE counts 1, not 2, and
// the lower-case create_failed is counted in upper case. The "Error:" line moves behind the listed
// lines. If dropping borders and the anchor leaves nothing, as with "header", every line is listed
// again, the anchor included.
TEST(CloudFormationTest, Compact) {
  const testing_support::CompactCase cases[] = {
      {"CountsAndAlerts",
       "Stack events\n|----|-----|\n+----+-----+\nweb   CREATE_IN_PROGRESS   AWS::EC2::Instance\n"
       "db create_failed  Resource   handler returned\nweb CREATE_IN_PROGRESS -\nweb CREATE_COMPLETE -\nweb CREATE_COMPLETE\n"
       "Error: waiter failed\nstack Stack events\n",
       {"Stack events", "EVENTS: CREATE_COMPLETE=1 CREATE_FAILED=1 CREATE_IN_PROGRESS=2", "+----+-----+",
        "web CREATE_IN_PROGRESS AWS::EC2::Instance", "db create_failed Resource handler returned", "web CREATE_IN_PROGRESS -",
        "web CREATE_COMPLETE -", "web CREATE_COMPLETE", "stack Stack events", "Error: waiter failed"}},
      // A status needs white space after it: one that ends the line is not counted.
      {"LinesEqualToAnchorSkipped", "events\n  events\nx\n", {"events", "x"}},
      {"IndentedAnchorRepeats", "  events\nevents\n", {"events", "events", "events"}},
      {"HundredEvents", hundred_events(), hundred_events_want()},
      {"OnlyBordersListsAgain", "header\n|---|\n----\n", {"header", "header", "|---|", "----"}},
      {"Empty", "", {}},
  };
  testing_support::expect_compactions([](std::string_view text) { return compact_cloudformation(text); }, cases);
}

TEST(CloudFormationTest, StackEvents) {
  const CloudFormationPlugin plugin;
  const std::string events = testing::read_test_data("cloudformation", "describe_stack_events.log");
  ASSERT_TRUE(plugin.detect(make_slice(events)).matched);
  const std::string out = testing::compress_one(plugin, events).text;
  // The command line serves as the anchor, and the counts that follow are sorted by status name.
  EXPECT_TRUE(out.starts_with("$ aws cloudformation describe-stack-events --stack-name shop-prod --output table\n"
                              "EVENTS: CREATE_COMPLETE=2 CREATE_FAILED=1 CREATE_IN_PROGRESS=3 "
                              "ROLLBACK_COMPLETE=1 ROLLBACK_IN_PROGRESS=1\n"))
      << out;
  EXPECT_NE(out.find("| CREATE_FAILED | ShopBucket | AWS::S3::Bucket | shop-assets already exists |"), std::string::npos);
  EXPECT_LT(out.size(), events.size());
}

TEST(CloudFormationTest, HostileInputsReturn) {
  const CloudFormationPlugin plugin;
  // A megabyte of capitals ending in "_B " has the shape of a status word, and the long run of
  // spaces after it strains white space matching. The check asks only that the plugin returns with
  // some text.
  const std::string huge = "cloudformation\n" + std::string(1 << 20, 'A') + "_B " + std::string(1 << 16, ' ') + "\n";
  const std::string binary = testing_support::bytes("cloudformation\n\x00\xff CREATE_FAILED \xfe\n");
  for (const std::string& text : {huge, binary}) EXPECT_FALSE(testing::compress_one(plugin, text).text.empty());
}

}  // namespace
}  // namespace brevitron
