/*
 * Checks Helm support at three depths: whether text is recognised as Helm output, what
 * compact_helm makes of it, and what a whole compression through the plugin returns. The first two
 * are tables handed to shared helpers, which run every row and name the one that fails. The last
 * tests go through the compression harness instead, with a stored status log and with oversized or
 * binary text. Each test builds its own plugin, so none depends on another having run.
 */
#include "plugins/helm_plugin/helm_plugin.hpp"

#include "plugins/infra_test_support.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

using helm::compact_helm;
using testing_support::make_slice;

// The rows come in near pairs that mark the limits of detection. A release name counts in quotes
// but not bare, and a table with REVISION, APP VERSION and DESCRIPTION columns is not enough: only
// the one that also has UPDATED, STATUS and CHART matches.
TEST(HelmTest, Detect) {
  const testing_support::DetectCase cases[] = {
      {"Install", "$ helm install web ./chart", true},
      {"UpgradeAnyCase", "HELM UPGRADE web", true},
      {"LastDeployed", "LAST DEPLOYED: Mon Jan  1 10:00:00 2024", true},
      {"QuotedRelease", "Release \"web\" has been upgraded. Happy Helming!", true},
      {"UnquotedRelease", "release web", false},
      {"HistoryCommand", "$ helm history orders --namespace shop-prod", true},
      // The history table, cut from its command at a blank line.
      {"HistoryTable",
       "REVISION\tUPDATED                 \tSTATUS    \tCHART       \tAPP VERSION\tDESCRIPTION     \n"
       "24      \tMon Mar 25 09:14:02 2024\tdeployed  \torders-1.24.0\t2.24.0      \tUpgrade complete\n",
       true},
      {"OtherRevisionTable", "REVISION\tAUTHOR\tAPP VERSION\tDESCRIPTION\n3\tana\t2.4.0\tfix totals\n", false},
      {"PromptWithHost", "dana@ci-04:~/shop$ helm upgrade web ./chart", true},
      {"TracedScript", "+ helm status web", true},
      // A changelog entry that mentions the command is prose, no output of Helm's.
      {"ChangelogProse",
       "      - helm - fix the chart values lookup\n"
       "        when running helm install (https://github.com/ansible-collections/kubernetes.core/issues/533).\n",
       false},
  };
  testing_support::expect_detections(HelmPlugin(), cases, 0.9F);
}

TEST(HelmTest, Compact) {
  // A result is the first line, then the facts joined by " | " in input order, then the resources.
  // In the first row the hook error therefore sits between LAST DEPLOYED and NAMESPACE, and
  // service/web, listed twice, appears once in the sorted RES line. Repeated progress lines shrink
  // to a count: two "Successfully got an update" lines give repos=2.
  const testing_support::CompactCase cases[] = {
      {"FactsErrorsAndResources",
       "Release \"web\" has been upgraded.\nNAME: web\nLAST DEPLOYED: Mon Jan  1 10:00:00 2024\n"
       "Error: hook failed\nNAMESPACE: default\nservice/web   ClusterIP  10.0.0.1\n"
       "deployment/web 1/1\nservice/web 2 3\nconfigmap/a x\nsecrets/b\n",
       {"Release \"web\" has been upgraded.",
        "NAME: web | LAST DEPLOYED: Mon Jan 1 10:00:00 2024 | Error: hook failed | NAMESPACE: default",
        "RES: configmap/a,deployment/web,service/web"}},
      {"SingleFact", "x\nSTATUS: deployed\n", {"x", "STATUS: deployed"}},
      // Helm's warnings stay beside the facts, whatever their case.
      {"Warnings",
       "Release \"orders\" does not exist. Installing it now.\n"
       "coalesce.go:286: warning: cannot overwrite table with non table for orders.ingress.tls (map[])\n"
       "WARNING: Kubernetes configuration file is group-readable. This is insecure.\nNAME: orders\n",
       {"Release \"orders\" does not exist. Installing it now.",
        "coalesce.go:286: warning: cannot overwrite table with non table for orders.ingress.tls (map[]) | "
        "WARNING: Kubernetes configuration file is group-readable. This is insecure. | NAME: orders"}},
      // The rollback line itself counts as an error line, so it becomes the fact line.
      {"RollbackLine", "Rollback was a success! Happy Helming!\nbye\n",
       {"Rollback was a success! Happy Helming!", "Rollback was a success! Happy Helming!"}},
      {"RepoUpdate",
       "Hang tight while we grab the latest from your chart repositories...\n"
       "...Successfully got an update from the \"bitnami\" chart repository\n"
       "...Successfully got an update from the \"stable\" chart repository\n"
       "Update Complete. ⎈Happy Helming!⎈\n",
       {"Hang tight while we grab the latest from your chart repositories...", "REPO_UPDATE: repos=2"}},
      {"Dependencies",
       "Getting updates for unmanaged Helm repositories...\nSaving 2 charts\nDownloading redis from repo x\n"
       "Downloading postgresql from repo y\nDeleting outdated charts\n",
       {"Getting updates for unmanaged Helm repositories...", "DEPS: downloads=2"}},
      {"Uninstall", "removing\nrelease \"web\"   uninstalled\n", {"removing", "release \"web\" uninstalled"}},
      {"Version", "client\nversion.BuildInfo{Version:\"v3.14.2\"}\n", {"client", "version.BuildInfo{Version:\"v3.14.2\"}"}},
      {"Nothing", "hello\nworld\n", {}},
  };
  // The comparison covers the whole string, with the wanted lines joined by single breaks, so a
  // compacted result must not end in a line break.
  testing_support::expect_compactions([](std::string_view text) { return compact_helm(text); }, cases);
}

TEST(HelmTest, Status) {
  const HelmPlugin plugin;
  const std::string status = testing::read_test_data("helm", "status.log");
  // Stops the test here on a miss, since the text compared below only has meaning for input the
  // plugin claims.
  ASSERT_TRUE(plugin.detect(make_slice(status)).matched);
  // "NAME: shop" appears twice because it is both the log's opening line and its first fact. The
  // resources come out sorted by kind and then name, whatever their order in the log.
  EXPECT_EQ(testing::compress_one(plugin, status).text,
            "NAME: shop\n"
            "NAME: shop | LAST DEPLOYED: Tue Mar 5 09:12:44 2024 | NAMESPACE: production | STATUS: deployed | "
            "REVISION: 7 | TEST SUITE: None\n"
            "RES: configmap/shop-config,deployment/shop-api,deployment/shop-web,secret/shop-db,service/shop-api,"
            "service/shop-web");
}

TEST(HelmTest, HostileInputsReturn) {
  const HelmPlugin plugin;
  // One resource name of 1,048,576 characters on a single line, behind a first line that reads as
  // a Helm command.
  const std::string huge = "helm install\nservice/" + std::string(1 << 20, 'a') + "\n";
  // The text holds a NUL, at which a std::string built from a plain char pointer would end, and
  // the bytes 0xFF and 0xFE, which never occur in valid UTF-8.
  const std::string binary = testing_support::bytes("helm upgrade\n\x00\xff NAME: \xfe\n");
  // Only a non-empty result is asked for; the wording of the output is left open.
  for (const std::string& text : {huge, binary}) EXPECT_FALSE(testing::compress_one(plugin, text).text.empty());
}

}  // namespace
}  // namespace brevitron
