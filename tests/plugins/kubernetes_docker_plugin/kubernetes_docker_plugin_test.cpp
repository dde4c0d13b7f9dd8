#include "plugins/kubernetes_docker_plugin/kubernetes_docker_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "core/dictionary/token_registry.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::make_slice;

TEST(KubernetesDockerTest, Detect) {
  struct Case {
    const char* name;
    std::string_view text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"OnlyContainerId", "abcdef012345", false, 0.3F},
      {"ListingHeaderAndRow",
       "CONTAINER ID   IMAGE   COMMAND   NAMES\n3f4e8a9b1c2d   nginx   \"nginx -g\"   web", true, 0.8F},
      {"PodReference", "kube-system/coredns-5d78c9869d-abcde", true, 0.5F},
      {"BuildStep", "Step 1/7 : FROM alpine", true, 0.5F},
      {"BuildKit", "#1 [internal] load build definition", true, 0.5F},
      {"Rollout", "deployment.apps/web configured", true, 0.5F},
      {"JsonRecord", "  {\"logGroup\": \"/aws/x\"}", true, 0.6F},
      {"JsonRecordOtherCase", "{\"Message\": \"x\"}", false, 0.0F},
      // An application's own JSON records are no container log, whatever their error object holds.
      {"ApplicationRecord",
       "{\"level\":30,\"msg\":\"job queued\"}\n{\"level\":50,\"err\":{\"type\":\"UpstreamError\",\"message\":\"timed out\"},"
       "\"msg\":\"upstream failed\"}\n",
       false, 0.0F},
      {"Everything",
       "Step 1/2 : FROM a\nkubectl apply\nkube-system/coredns-5d78c9869d-abcde 3f4e8a9b1c2d docker build", true, 1.0F},
      {"Plain", "hello world", false, 0.0F},
      // A docker command is evidence where it is run: at a line's start,
      // after a prompt, a trace's "+" or a CI step's "run".
      {"PromptedBuild", "$ docker build -t shop:1 .", true, 0.5F},
      {"TracedCompose", "+ docker compose up -d", true, 0.5F},
      {"CiStepRunsBuild", "##[group]Run docker buildx build .", true, 0.5F},
      {"BuildFromStdin", "docker build - < Dockerfile", true, 0.5F},
      // Package tools, logs and commit subjects name the command without running it.
      {"AptSearchLine", "docker-compose - define and run multi-container Docker applications with YAML", false, 0.0F},
      {"DpkgRow", "ii  docker-compose  1.29.2-3  all  define and run multi-container apps", false, 0.0F},
      {"InstallLog", "Setting up docker-compose (1.29.2-3) ...", false, 0.0F},
      {"CommitSubject", "4f1c2ab Speed up docker build with a cache mount", false, 0.0F},
      // kubectl's object references stand on their own; inside a path or a
      // URL the same words are no evidence.
      {"ServiceReference", "service/web-api created", true, 0.5F},
      {"ServiceInsideUrlAndPath",
       "project: orders/service\nurl: https://review.example.com/c/orders/service/+/58200\n"
       "revision: a2a246b770fbce9235a7b627f42599a82606cac8\n",
       false, 0.3F},
      {"ConfigmapInsidePath", "charts/configmap/shop.yaml", false, 0.0F},
      {"WorkloadKindAfterDot", "io.deployment.apps/web", false, 0.0F},
      // Edges of the cheap checks that guard the regexes and the lower-casing.
      {"NonAsciiPodName", "d\u00e9faut/\u03c9eb-5d78c9869d-abcde", true, 0.5F},
      {"PodNameAfterOtherSlash", "a/b c/web-5d78c9869d-abcde", true, 0.5F},
      {"ShortestPodHash", "ns/Web-abcde-fghij", true, 0.5F},
      {"PodHashAfterOtherHyphens", "ns/a-b--c-abcde-fghij", true, 0.5F},
      // A pod name is a whole word: letters glued to its end, a file
      // extension, or a path around it make it part of another name.
      {"PodHashWithMoreAfterIt", "ns/web-abcde-fghijkl_x", false, 0.0F},
      {"IconFileName", "./places/folder-saved-search.png\n./places/user-trash-full.svg\n", false, 0.0F},
      {"MimeType", "application/x-partial-download\t\tpart\n", false, 0.0F},
      {"PodShapedFileName", "icons/web-5d78c9869d-abcde.png", false, 0.0F},
      {"PodShapedPathPiece", "/var/log/pods/web-5d78c9869d-abcde/x.log", false, 0.0F},
      {"PodShapedUrlPiece", "see https://docs.example.org/guide/setup-5d78c9869d-abcde", false, 0.0F},
      {"PodAtSentenceEnd", "restarted shop/web-5d78c9869d-abcde.", true, 0.5F},
      {"PodHashTooLong", "ns/web-5d78c9869d1-abcde", false, 0.0F},
      {"PodHashRightAfterSlash", "ns/-abcde-fghij", false, 0.0F},
      {"JavaFrameWithHyphens", "\tat java.base/jdk.internal-misc-x.Unsafe.park(Native Method)", false, 0.0F},
      {"UpperHexIsNoId", "ABCDEF012345", false, 0.0F},
      {"ElevenHexDigits", "abcdef01234", false, 0.0F},
      {"ElevenHexDigitsTwice", "abcdef01234 abcdef01234 abcdef01234", false, 0.0F},
      {"IdAfterShorterRun", "abc-0123456789ab.", false, 0.3F},
      {"IdAtTheEnd", "image id: 9e8d7c6b5a41", false, 0.3F},
      {"UpperCaseBuildWords", "SUCCESSFULLY BUILT 3f4e8a9b1c2d", true, 0.8F},
      {"StepWithoutNumbers", "Step one", false, 0.0F},
      // Words that hold in their own letter case only.
      {"BuildStepInLowerCase", "step 1/7 : FROM alpine", false, 0.0F},
      {"PodTableInLowerCase", "$ KUBECTL GET PODS\nname   ready   status   restarts   age\n", false, 0.0F},
      {"JsonRecordKeyInLowerCase", "{\"loggroup\": \"/aws/x\"}", false, 0.0F},
      // Helm's release reports name the release's Kubernetes objects; they are Helm's output.
      {"HelmStatus",
       "NAME: shop\nLAST DEPLOYED: Tue Mar  5 09:12:44 2024\nNAMESPACE: production\nSTATUS: deployed\n"
       "deployment/shop-api   3/3   3   3   14d\nservice/shop-api      ClusterIP   10.96.14.201   80/TCP\n",
       false, 0.0F},
      {"HelmUpgradeCommand",
       "$ helm upgrade --install shop ./charts/shop\nconfigmap/shop-config unchanged\nservice/shop-web unchanged\n", false,
       0.0F},
      // kubectl asked about the cluster: the pod names of its tables carry
      // no namespace.
      {"GetPods",
       "$ kubectl get pods -n shop-prod\nNAME                         READY   STATUS    RESTARTS   AGE\n"
       "orders-121076fe89-29941      1/1     Running   0          11d\n",
       true, 0.5F},
      {"PodTableAlone",
       "NAME                         READY   STATUS             RESTARTS      AGE\n"
       "reports-c41f0fb22d-f25ae     0/1     CrashLoopBackOff   17 (2m ago)   14d\n",
       true, 0.5F},
      {"DescribePod",
       "Name:             payments-7c9f8d6b5d-x2kqp\nNamespace:        shop-prod\nPriority:         0\n", true, 0.5F},
      // The same words elsewhere.
      {"KubectlInProse", "Install kubectl get-started guide first.\n", false, 0.0F},
      {"NameAndNamespaceApart", "Name: build-42\nStatus: done\nNamespace: ci\n", false, 0.0F},
  };
  const KubernetesDockerPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Slice slice = make_slice(c.text);
    const Detection d = plugin.detect(slice);
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    // The pre-check never rules out a slice that matches.
    if (d.matched) {
      EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    }
  }
  // A container ID alone stays at the threshold, and slashes and hyphens
  // without a pod hash's "x-y" are no pod: the pre-check may skip both. Nor
  // do hash-like hyphens away from a slash ("pytest-8.1.1 ... tests/unit"),
  // a hash that is one character short, or a pod table's column word
  // without the rest of its header.
  for (std::string_view text :
       {"abcdef012345", "image id: 9e8d7c6b5a41", R"(10.0.1.14 - - [12/Dec/2026:10:22:26 +0000] "GET /a" 200 "-")",
        "platform linux -- pytest-8.1.1, cov-5.0.0\ntests/unit/test_cart.py::test_add PASSED [ 11%]\n",
        "shop-prod/orders-5d78c986-abcd\n", "RESTARTS: 3 (pod restarted)\n"}) {
    const Slice slice = make_slice(text);
    EXPECT_FALSE(plugin.detect(slice).matched) << text;
    EXPECT_FALSE(plugin.may_detect(slice, SliceProfile(slice.content))) << text;
  }
}

TEST(KubernetesDockerTest, JsonMessages) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"SingleLineAfterPrefix", "2024-03-05T09:00:00.1Z stdout F {\"log\":\"started\"}\n", "started"},
      {"PrettyPrintedObject", "{\n  \"stream\": \"stdout\",\n  \"message\": \"ready \\\"now\\\"\"\n}\n", "ready \"now\""},
      // An application's own records: their level, error and stack are what a reader looks for.
      {"PinoRecordStaysWhole",
       "{\"level\":50,\"time\":1765880002329,\"err\":{\"type\":\"UpstreamError\"},\"msg\":\"upstream failed\"}\n"
       "{\"level\":60,\"time\":1765880002466,\"msg\":\"out of file descriptors\"}\n",
       "{\"level\":50,\"time\":1765880002329,\"err\":{\"type\":\"UpstreamError\"},\"msg\":\"upstream failed\"}\n"
       "{\"level\":60,\"time\":1765880002466,\"msg\":\"out of file descriptors\"}\n"},
      {"DockerJsonFileRecord", "{\"log\":\"GET /healthz 200\\n\",\"stream\":\"stdout\",\"time\":\"2026-12-16T10:00:00Z\"}\n",
       "GET /healthz 200\n"},
      {"MixedLines", "plain line\r\n{\"message\":\"a\"}\r\n  {\"msg\":\"b\"}\nnot {\"message\":\"c\"}\n{\"x\":1}",
       "plain line\r\na\r\nb\nnot {\"message\":\"c\"}\n{\"x\":1}"},
      {"EmptyMessageFallsToLog", "{\"message\":\"\",\"log\":\"from log\"}\n{\"message\":1,\"content\":\"c\"}\n",
       "from log\nc\n"},
      {"NoKeys", "{\"a\":\"b\"}\n", "{\"a\":\"b\"}\n"},
      {"BrokenJson", "{\"message\": \"x\",}\nnext\n", "{\"message\": \"x\",}\nnext\n"},
      {"UnbalancedBraces", "{\"message\": \"x\"\n", "{\"message\": \"x\"\n"},
      {"LastLineWithoutBreak", "a\n{\"log\":\"z\"}", "a\nz"},
  };
  const KubernetesDockerPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.rewrite(c.text, nullptr), c.want);
  }
  const KubernetesDockerPlugin off(KubernetesDockerPlugin::Options{.extract_json_messages = false});
  EXPECT_EQ(off.rewrite("{\"log\":\"started\"}", nullptr), "{\"log\":\"started\"}");
}

TEST(KubernetesDockerTest, MessageField) {
  EXPECT_EQ(KubernetesDockerPlugin::message_field_of_json("{\"msg\":\"m\",\"log\":\"l\"}"), "l");
  EXPECT_EQ(KubernetesDockerPlugin::message_field_of_json("[\"message\"]"), std::nullopt);
  EXPECT_EQ(KubernetesDockerPlugin::message_field_of_json("{\"message\":\"a\"} trailing"), std::nullopt);
  EXPECT_EQ(KubernetesDockerPlugin::message_field_of_json("{\"message\":\"tab\\there\\u00e9\"}"), "tab\there\xC3\xA9");
}

TEST(KubernetesDockerTest, TokensComeBackThroughTheDictionary) {
  const KubernetesDockerPlugin plugin;
  const std::string text =
      "kube-system/coredns-5d78c9869d-abcde Running\n"
      "container 3f4e8a9b1c2d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f exited\n"
      "ts=1709629200123 upper=3F4E8A9B1C2D\n";
  const testing::Compressed out = testing::compress_one(plugin, text);
  EXPECT_EQ(out.text.find("kube-system/"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("3f4e8a9b1c2d5e6f"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("1709629200123"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("upper=3F4E8A9B1C2D"), std::string::npos) << out.text;
  EXPECT_EQ(out.dictionary.resolve(out.text.substr(0, out.text.find('/'))), "kube-system");

  const testing::Compressed plain = testing::compress_one(plugin, text, /*with_manager=*/false);
  EXPECT_EQ(plain.text, text);
}

// Only whole pod references become tokens; a name that merely begins like one
// comes back byte for byte, with no reference in it.
TEST(KubernetesDockerTest, OnlyWholePodReferencesBecomeTokens) {
  const KubernetesDockerPlugin plugin;
  struct Case {
    const char* name;
    std::string_view text;
    bool tokenized;
  };
  const Case cases[] = {
      {"IconListing", "./places/folder-saved-search.png\n", false},
      {"MimeType", "application/x-partial-download\n", false},
      {"CronJobPodWithLongerSuffix", "prod/report-28571045-abcde7 Completed\n", false},
      {"PodInPath", "/var/log/pods/web-5d78c9869d-abcde/x.log\n", false},
      {"PodReference", "prod/report-28571045-abcde Completed\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Compressed out = testing::compress_one(plugin, std::string(c.text));
    if (c.tokenized) {
      EXPECT_NE(out.text, c.text);
    } else {
      EXPECT_EQ(out.text, c.text);
    }
  }
}

TEST(KubernetesDockerTest, Normalize) {
  const KubernetesDockerPlugin plugin;
  EXPECT_EQ(plugin.normalize("pod 3f4e8a9b1c2d at 10.1.2.3:80 and 999.1.1.1 ABCDEF012345"),
            "pod [ID] at [IP]:80 and [IP] ABCDEF012345");
}

TEST(KubernetesDockerTest, LongerResultIsKept) {
  const KubernetesDockerPlugin plugin;
  // A short id becomes a longer reference token; the plugin takes its result anyway.
  const std::string text = "id 0123456789ab";
  const testing::Compressed out = testing::compress_one(plugin, text);
  EXPECT_NE(out.text, text);
}

TEST(KubernetesDockerTest, HostileInputsReturn) {
  const KubernetesDockerPlugin plugin;
  const std::string huge_json = "{\"message\":\"" + std::string(1 << 20, 'x') + "\"}";
  const std::string deep = std::string(100000, '{') + "\n" + std::string(100000, '[');
  const std::string binary = testing_support::bytes("{\"log\":\"\x00\xff\"}\n\xfe kube/a-12345-abcde\n");
  for (const std::string& text : {huge_json, deep, binary}) {
    EXPECT_FALSE(testing::compress_one(plugin, text).text.empty());
  }
}

TEST(KubernetesDockerTest, RealOutputs) {
  const KubernetesDockerPlugin plugin;
  for (const char* file : {"kubectl.log", "docker.log"}) {
    SCOPED_TRACE(file);
    const std::string text = testing::read_test_data("kubernetes_docker", file);
    EXPECT_TRUE(plugin.detect(make_slice(text)).matched);
    const testing::Compressed out = testing::compress_one(plugin, text);
    EXPECT_LT(out.text.size(), text.size());
  }
}

}  // namespace
}  // namespace brevitron
