/*
 * Checks both sides of how package-tool output is shared out among plugins. The first test feeds
 * search results, package records and install logs to five tool readers and expects each detect
 * call to come back unmatched. The second builds long dependency lists and takes them through
 * LsListingPlugin: detect must match, the compressed text must hold the expected names header, and
 * rehydrating with the dictionary from that same compression must give the input back exactly. The
 * tests share no state, as each makes its own plugins and texts.
 */
#include "plugins/android_gradle_plugin/android_gradle_plugin.hpp"
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"
#include "plugins/json_plugin/json_plugin.hpp"
#include "plugins/ls_listing_plugin/ls_listing_plugin.hpp"
#include "plugins/nodejs_plugin/nodejs_plugin.hpp"
#include "plugins/webpack_vite_plugin/webpack_vite_plugin.hpp"

#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace brevitron {
namespace {

using testing::slice_of;

// Package tools' output names build tools, compilers and bundlers among its
// packages and runs none of them: the readers of those tools leave it to
// the readers of package output, and so it comes back whole. Each text is
// cut from a real output on a Debian machine.
TEST(PackageOutputReadersTest, ToolReadersLeavePackageOutputAlone) {
  const AndroidGradlePlugin gradle;
  const NodeJsPlugin node;
  const GccLogPlugin gcc;
  const WebpackVitePlugin webpack;
  const JsonPlugin json;
  // Holds pointers to the locals above, so those objects must stay in scope for as long as the
  // loops run. A further reader needs both an object and an entry here, or it goes unchecked.
  const Plugin* readers[] = {&gradle, &node, &gcc, &webpack, &json};
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"SearchGradle",
       "$ apt-cache search gradle\nlibgradle-android-plugin-java - Android Plugin for Gradle\n"
       "libgradle-android-plugin-java-doc - Android Plugin for Gradle - Documentations\n"
       "gradle - Powerful build system for the JVM\ngradle-doc - Powerful build system for the JVM - Documentations\n"},
      {"SearchWebpack",
       "python3-django-webpack-loader - Transparently use webpack with Django (Python3 version)\n"
       "node-babel-loader - babel module loader for webpack\nnode-coffee-loader - coffee loader module for webpack\n"
       "node-compression-webpack-plugin - Prepare compressed versions of assets\n"},
      {"SearchQuotingJson",
       "libjson-maybexs-perl - interface to the best available JSON module\n"
       "libjson-multivalueordered-perl - module to handle JSON like {\"a\":1, \"a\":2}\n"
       "libjson-parse-perl - module to read JSON into a Perl variable\n"},
      {"SearchJava",
       "gradle - Powerful build system for the JVM\nnodejs - evented I/O for V8 javascript - runtime executable\n"
       "libandroid-json-java - Android JSON API\nlibandroidsdk-common-java - Android SDK tools - common\n"},
      {"RecordsOfPackages",
       "Package: node-webpack-sources\nStatus: install ok installed\nPriority: optional\nSection: javascript\n"
       "Version: 3.2.3+~3.2.0-2\nDepends: node-source-list-map, node-source-map\n"
       "Description: source code handling classes for webpack\n This module is used by webpack and gradle "
       "android builds; gcc -c a.c is an example.\n .\n Node.js is an event-based server-side JavaScript engine.\n"},
      {"ReverseDependsOfACompiler", "gcc\nReverse Depends:\n  g++\n  gradle\n  node-gyp\n  android-sdk\n"},
      {"AlternativesLog",
       "update-alternatives 2025-06-24 14:37:02: run with --install /usr/bin/c++ c++ /usr/bin/g++ 20\n"
       "update-alternatives 2025-06-24 14:37:02: link group c++ updated to point to /usr/bin/g++\n"
       "update-alternatives 2025-06-24 14:37:03: run with --install /usr/bin/cc cc /usr/bin/gcc 20\n"},
      {"SimulatedReinstall",
       "Reinstallation of gradle-kpt is not possible, it cannot be downloaded.\n"
       "Inst libgradle-core-java [4.4.1-18] (4.4.1-18 Debian:12.13/stable [all])\n"
       "Inst gradle [4.4.1-18] (4.4.1-18 Debian:12.13/stable [all])\n"
       "Conf libgradle-core-java (4.4.1-18 Debian:12.13/stable [all])\nConf gradle (4.4.1-18 Debian:12.13/stable [all])\n"},
      {"DpkgLog",
       "2025-06-24 14:36:25 install gradle:all <none> 4.4.1-18\n"
       "2025-06-24 14:36:25 status half-installed gradle:all 4.4.1-18\n"
       "2025-06-24 14:36:26 status unpacked libgradle-android-plugin-java:all 3.0.0-1\n"},
  };
  // Crosses the nine texts with the five readers, 45 checks in all, so a text added for one
  // reader's sake is also tried on the other four.
  for (const auto& c : cases) {
    for (const Plugin* reader : readers) {
      // Both loops run inside one test, so a failure needs this pair of names to tell which text
      // and which reader it came from.
      SCOPED_TRACE(std::string(c.name) + " by " + std::string(reader->name()));
      // EXPECT rather than ASSERT lets the remaining pairs run after a failure, so one run shows
      // every reader that claims a text.
      EXPECT_FALSE(reader->detect(slice_of(c.text)).matched);
    }
  }
}

// A dependency list is the package reader's: a run of names under one indent,
// or under one kind of dependency, on one line, each given back with its
// indent and kind.
TEST(PackageOutputReadersTest, DependenciesAreReadAsNames) {
  std::string reverse = "$ apt-cache rdepends libgradle-core-java\nlibgradle-core-java\nReverse Depends:\n";
  // Every fifth name, from 0 to 35, carries a bar after the two-space indent. The bar is part of
  // the name, so all 40 lines still share one indent and form one run.
  for (int i = 0; i < 40; ++i) reverse += fmt::format("  {}gradle-plugin{}-java\n", i % 5 == 0 ? "|" : "", i);
  std::string depends = "$ apt-cache depends php-common\nphp-common\n  Depends: psmisc\n";
  // Names 0, 6, 12, 18 and 24 stand in angle brackets, which must not break the run: all 30 lines
  // share the indent and the kind "Breaks:".
  for (int i = 0; i < 30; ++i) depends += fmt::format("  Breaks: {}php-ext{}{}\n", i % 6 == 0 ? "<" : "", i, i % 6 == 0 ? ">" : "");
  // These lines, like the "Depends:" line at the head, are of another kind, so the expected count
  // stays at 30 rather than 33.
  depends += " |Suggests: php-fpm\n  Suggests: php-cli\n";
  const struct {
    const char* name;
    std::string text;
    // The header's count with the first two names, which pins the run's length and shows that bars
    // and brackets stay on their names.
    const char* names;
  } cases[] = {
      {"Reverse", reverse, "[LS] 40 names: |gradle-plugin0-java gradle-plugin1-java"},
      {"Kinds", depends, "[LS] 30 names: <php-ext0> php-ext1"},
  };
  const LsListingPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT leaves the whole test on failure, so a text that is not detected also skips the cases
    // after it.
    ASSERT_TRUE(plugin.detect(testing::slice_of(c.text)).matched);
    const testing::Compressed compressed = testing::compress_one(plugin, c.text);
    EXPECT_TRUE(compressed.text.contains(c.names));
    // The header check sees only the start of one run; this one also covers the command line, the
    // later names and the lines outside the run.
    EXPECT_EQ(testing_support::rehydrated_with(plugin, compressed.text, compressed.dictionary), c.text);
  }
}

}  // namespace
}  // namespace brevitron
