#include "core/content_analyzer/run_ends.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

struct DocumentCase {
  const char* name;
  std::string text;
  bool whole;
};

// Each input is its own head and tail, as a short input is.
void expect_whole(bool (*is_whole)(std::string_view, std::string_view), const DocumentCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(is_whole(c.text, c.text), c.whole);
}

TEST(RunEndsTest, YamlDocument) {
  const DocumentCase cases[] = {
      {"NestedMapping", "compute:\n  azure:\n    small: 0.024\n    large: 0.416\nupdated: 1636233182\n", true},
      {"StreamOfItems", "---\n- name: a\n  size: 1\n- name: b\n  size: 2\n", true},
      {"BlockScalarWithBlankLine", "steps:\n  - run: |\n      make all\n\n      # not a comment\nname: x\n", true},
      // "Category: message" lines: keys at the left edge only, nothing nests.
      {"LogOfCategories", "LogInit: Build: 5.3\nLogHAL: Linux\nLogUObject: Display: Loading\nLogInit: done\n", false},
      // A grep listing: "file:line:" places, not keys.
      {"GrepPlaces", "./a.py:11:module: x\n./a.py:12:  name: y\n./a.py:13:  kind: z\n./a.py:14:  on: w\n", false},
      {"ToolLineAfterDocument", "name: build\nsteps:\n  - run: make\n  - run: test\nDone in 3.1s\n", false},
      {"ToolLineBeforeDocument", "Fetching...\nname: build\nsteps:\n  - run: make\n  - run: test\n", false},
      // Their own readers know these by their keys.
      {"KubernetesManifest", "apiVersion: v1\nkind: Pod\nmetadata:\n  name: web\nspec:\n  containers: []\n", false},
      {"CloudFormationTemplate", "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n    Properties: {}\n", false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_yaml_document, c);
}

TEST(RunEndsTest, TomlDocument) {
  const DocumentCase cases[] = {
      {"TablesAndArrays", "# manifest\nversion = \"2\"\n\n[pkg.cargo]\nurl = \"https://x/a=b\"\nparts = [\n  1,\n]\n",
       true},
      {"IniSections", "[core]\n\tbare = false\n[remote \"origin\"]\nurl = https://x\n", true},
      {"NoTable", "a = 1\nb = 2\nc = 3\n", false},
      {"ToolLineAfterDocument", "[pkg]\nname = \"x\"\nversion = \"1\"\nFinished in 0.3s\n", false},
      {"ProseFirst", "Settings follow.\n[pkg]\nname = \"x\"\n", false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_toml_document, c);
}

TEST(RunEndsTest, XmlDocument) {
  const DocumentCase cases[] = {
      {"PrologAndRoot",
       "<?xml version=\"1.0\"?>\n<!-- rules -->\n<!DOCTYPE x [\n<!ENTITY a \"b\">\n]>\n<x:reg a=\"1\">\n <k/>\n</x:reg >\n",
       true},
      {"EndsWithAnotherElement", "<registry>\n<k/>\n</registry>\n<other/>\n", false},
      {"TextAfterRoot", "<registry>\n<k/>\n</registry>\nexit 0\n", false},
      {"EndTagOfAnotherName", "<registry>\n<k/>\n</reg>\n", false},
      // Their own readers take these.
      {"JUnitReport", "<testsuites>\n<testsuite name=\"a\"/>\n</testsuites>\n", false},
      {"WebPage", "<!DOCTYPE html>\n<html><body>Whoops</body></html>\n", false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_xml_document, c);
}

// The head of a long input ends inside a line: that part of a line is no line of its own.
TEST(RunEndsTest, HeadCutInsideALineStillReadsWhole) {
  const std::string head = "version = \"2\"\n[pkg.llvm]\nurl = \"x\"\n[pkg.llvm-tools.target.thumbv8r-none-eabih";
  const std::string tail = "f\"]\navailable = true\nurl = \"y\"\n";
  EXPECT_TRUE(is_whole_toml_document(head, tail));
  const std::string yaml_head = "compute:\n  azure:\n    small: 0.024\n    large: 0.4";
  const std::string yaml_tail = "16\n    huge: 1.5\nupdated: 1636233182\n";
  EXPECT_TRUE(is_whole_yaml_document(yaml_head, yaml_tail));
}

}  // namespace
}  // namespace brevitron
