/*
 * Checks how protoc output is recognised, shortened and brought back. The tables call detect and
 * compact_protobuf directly, the latter without a dictionary, so that the summary text can be
 * pinned exactly. The other compaction tests go through the plugin's compress by way of
 * compressed, where terminal escapes are removed and the input stays if the summary would be
 * longer. Where path tokens matter, one DictionaryManager serves the compression, the lookup of
 * the expected tokens and the expansion.
 */
#include "plugins/protobuf_plugin/protobuf_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "plugins/plugin_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::make_slice;

// The one text token of a compression; the result carries the plugin's name and no metadata.
std::string compressed(std::string_view text, const std::shared_ptr<DictionaryManager>& manager = nullptr) {
  // compress_once builds a new dedup engine and arena for each call, so the manager is the only
  // state that two calls can share. With a null manager the call has no registry to make tokens
  // in.
  const CompressResult result = testing_support::compress_once(ProtobufPlugin(), text, manager);
  // A wrong count is reported but does not stop the helper, so the caller still compares the
  // joined text and shows what came out.
  EXPECT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.plugin, "protobuf");
  EXPECT_FALSE(result.metadata.has_value());
  return testing_support::joined(result);
}

TEST(ProtobufPluginTest, PatternCompiles) {
  auto c = protoc_diagnostic_re().captures("api.proto:12:5: warning: Field name should be lowercase.");
  // The captures are read through the optional below, so a pattern that does not match must end
  // the test here. Group 1 is the file, group 3 the column and group 4 the severity.
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->str(1), "api.proto");
  EXPECT_EQ(c->str(3), "5");
  EXPECT_EQ(c->str(4), "warning");
}

TEST(ProtobufPluginTest, DetectsCompilerOutputOnly) {
  const struct {
    const char* name;
    std::string_view input;
    bool matched;
  } cases[] = {
      {"UnlabelledError", "api.proto:5:3: \"Money\" is not defined.\n", true},
      {"ErrorsAndWarning",
       "$ protoc --python_out=. api.proto\n"
       "api.proto:3:1: warning: Import google/protobuf/empty.proto is unused.\n"
       "api.proto:9:5: \"Money\" is not defined.\n",
       true},
      {"FileWithoutPosition", "missing.proto: File not found.\n", true},
      {"Version", "libprotoc 3.21.12\n", true},
      {"MissingPlugin",
       "--go_out: protoc-gen-go: program not found or is not executable\n"
       "Please specify a program using absolute path or make sure the program is available in your PATH system "
       "variable\n"
       "--go_out: protoc-gen-go: Plugin failed with status code 1.\n",
       true},
      {"DecodeError", "input:2:3: Message type \"ok.A\" has no field named \"id\".\nFailed to parse input.\n", true},
      // Lines are read trimmed; the extension and the "input:" opening are
      // matched in their own case.
      {"IndentedDecodeError", "   input:1:1: Expected identifier, got: }\n", true},
      {"NestedPathPosition", "\tproto/v1/api.proto:12: Expected \";\".\n", true},
      {"UpperCaseExtension", "API.PROTO:5:3: \"Money\" is not defined.\n", false},
      {"InputMidLine", "bad input:2:3: unexpected token\n", false},
      {"ProtoAfterWords", "the file api.proto:5:3: broke\n", false},
      // Other tools' output that mentions a protocol, protoc or a .proto file.
      {"ManifestProtocolField",
       "apiVersion: v1\nkind: Service\nspec:\n  ports:\n  - port: 80\n    protocol: TCP\n    targetPort: 8080\n",
       false},
      {"LogMentioningProtocol",
       "10:00:01 INFO listener started\n10:00:02 INFO negotiated protocol h2 with 10.0.0.7\n"
       "10:00:03 WARN protocol error: stream reset\n",
       false},
      {"BuildLogRunningProtoc",
       "[1/4] protoc --cpp_out=gen api.proto\n[2/4] Building CXX object api.pb.cc.o\n"
       "[3/4] Building CXX object main.cc.o\n[4/4] Linking CXX executable server\n",
       false},
      {"WordsOnly", "proto buffers are nice; Type \"Bar\"; warning: field x\n", false},
  };
  const ProtobufPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Slice slice = make_slice(c.input);
    const Detection d = plugin.detect(slice);
    EXPECT_EQ(d.matched, c.matched);
    // The confidence is 0.9 for the unmatched rows too. A caller must therefore read matched
    // first, as the number alone does not tell a hit from a miss.
    EXPECT_FLOAT_EQ(d.confidence, 0.9F);
    // The pre-check is held to one direction only: it may let through a text that detect then
    // refuses, but ruling out a text that detect matches would lose the detection.
    if (c.matched) {
      EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    }
  }
}

TEST(ProtobufPluginTest, CompactsWithoutDictionary) {
  std::string eight_warnings = "protoc -I. --cpp_out=gen api.proto\n";
  for (int i = 1; i <= 8; ++i) eight_warnings += fmt::format("api.proto:{}:3: warning: Import x.proto is unused.\n", i);
  const struct {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"OneWarning", "protoc --go_out=. api.proto\napi.proto:12:5: warning: Field name   should be lowercase.\n",
       "protoc --go_out=. api.proto\nPROTOC: 0 errors, 1 warnings\nwarning api.proto:12: Field name should be lowercase."},
      {"WarningsCapped", eight_warnings,
       "protoc -I. --cpp_out=gen api.proto\nPROTOC: 0 errors, 8 warnings\n"
       "warning api.proto:1: Import x.proto is unused.\nwarning api.proto:2: Import x.proto is unused.\n"
       "warning api.proto:3: Import x.proto is unused.\nwarning api.proto:4: Import x.proto is unused.\n"
       "warning api.proto:5: Import x.proto is unused.\nwarning api.proto:6: Import x.proto is unused."},
      {"ErrorsAlwaysKept",
       "protoc api.proto\n  api.proto:7: error: \"Foo\" is not defined.\nprotoc-gen-go: Plugin failed with status code 1.\n",
       "protoc api.proto\nPROTOC: 1 errors, 0 warnings\nerror api.proto:7: \"Foo\" is not defined.\n"
       "protoc-gen-go: Plugin failed with status code 1."},
      // protoc writes its errors with no severity word: they are errors all the same.
      {"UnlabelledErrors",
       "protoc api.proto\napi.proto:48:3: \"Money\" is not defined.\napi.proto:9:1: warning: Import x.proto is unused.\n"
       "api.proto:77:14: Field number 4 has already been used in \"billing.v1.Invoice\" by field \"currency\".\n",
       "protoc api.proto\nPROTOC: 2 errors, 1 warnings\nerror api.proto:48: \"Money\" is not defined.\n"
       "warning api.proto:9: Import x.proto is unused.\n"
       "error api.proto:77: Field number 4 has already been used in \"billing.v1.Invoice\" by field \"currency\"."},
      {"Generated", "protoc --python_out=gen a.proto\nGenerated gen/a_pb2.py\nGenerated gen/b_pb2.py\n"
                    "  Generated gen/c_pb2.py\nGenerated gen/d_pb2.py\n",
       "protoc --python_out=gen a.proto\nGENERATED: 3 files"},
      {"DescriptorWithoutList", "protoc -o out.pb a.proto\nWriting descriptor set to out.pb\n",
       "protoc -o out.pb a.proto\nDESCRIPTOR: files=?"},
      {"DescriptorWithList",
       "protoc -o out.pb --include_imports a.proto\nWriting descriptor set\nIncluded files: a.proto, b.proto\n",
       "protoc -o out.pb --include_imports a.proto\nDESCRIPTOR: files=a.proto, b.proto"},
      {"VersionOnly", "libprotoc 3.21.12", "libprotoc 3.21.12\nlibprotoc 3.21.12"},
      {"VersionAfterCommand", "$ protoc --version\nlibprotoc 3.21.12\n", "$ protoc --version\nlibprotoc 3.21.12"},
      {"NothingFound", "protoc --go_out=. api.proto\n", "protoc --go_out=. api.proto\n"},
  };
  // In each row the input's first line heads the result, which is why VersionOnly gives the
  // version twice: once as the heading and once as the finding. A summary ends without a newline,
  // while NothingFound returns its input with the newline still there. In the Generated row, four
  // such lines, one of them indented, give a count of 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact_protobuf(c.input, nullptr), c.want);
  }
}

TEST(ProtobufPluginTest, PathsBecomeReadableTokensAndComeBack) {
  const std::string input =
      "protoc -I protos --go_out=gen protos/billing/service.proto service.proto api.proto\n"
      "protos/billing/service.proto:12:5: warning: Field name \"InvoiceID\" should be lowercase.\n"
      "service.proto:3:1: warning: Import \"google/protobuf/empty.proto\" is unused.\n"
      "api.proto:40:12: error: \"billing.Invoice\" is not defined.\n";
  auto manager = std::make_shared<DictionaryManager>();
  const std::string out = compressed(input, manager);
  // The lookups come after the compression, so they return the tokens it has already handed out.
  // Had it made none, they would add new ones here and the comparison below would fail.
  const std::string dir = manager->get_or_add_path("protos/billing");
  const std::string file = manager->get_or_add_path("service.proto");
  // The three diagnostics show three ways to write a path: protos/billing/service.proto gets a
  // token for its directory and keeps a readable file name, the bare service.proto becomes one
  // whole token, and api.proto stays as it is. The command line on top keeps its paths in plain
  // text.
  EXPECT_EQ(out, "protoc -I protos --go_out=gen protos/billing/service.proto service.proto api.proto\n"
                 "PROTOC: 1 errors, 2 warnings\n"
                 "warning " + dir + "/service.proto:12: Field name \"InvoiceID\" should be lowercase.\n"
                 "warning " + file + ":3: Import \"google/protobuf/empty.proto\" is unused.\n"
                 "error api.proto:40: \"billing.Invoice\" is not defined.");
  EXPECT_EQ(testing_support::rehydrated_with(ProtobufPlugin(), out, manager->snapshot()),
            "protoc -I protos --go_out=gen protos/billing/service.proto service.proto api.proto\n"
            "PROTOC: 1 errors, 2 warnings\n"
            "warning protos/billing/service.proto:12: Field name \"InvoiceID\" should be lowercase.\n"
            "warning service.proto:3: Import \"google/protobuf/empty.proto\" is unused.\n"
            "error api.proto:40: \"billing.Invoice\" is not defined.\n");
}

TEST(ProtobufPluginTest, CompressStripsEscapesAndNeverExpands) {
  // A one-line diagnostic gives a longer summary: the input stays.
  const std::string one = "api.proto:12:5: warning: Field name should be lowercase.";
  EXPECT_EQ(compressed(one), one);
  // compact_protobuf would write this version line twice, as the VersionOnly row shows, so
  // compress gives back the shorter input.
  EXPECT_EQ(compressed("libprotoc 3.21.12"), "libprotoc 3.21.12");
  // The escapes stand around the first line, which is copied into the result as its heading, so
  // any that were left would show up there.
  EXPECT_EQ(compressed("\x1B[1mprotoc --python_out=gen a.proto\x1B[0m\nGenerated gen/a_pb2.py\n"
                       "Generated gen/b_pb2.py\nGenerated gen/c_pb2.py\n"),
            "protoc --python_out=gen a.proto\nGENERATED: 3 files");
}

TEST(ProtobufPluginTest, HostileInputsReturn) {
  auto manager = std::make_shared<DictionaryManager>();
  // The file name is 8 MiB long and 1 MiB of blanks stands before the message, which would be
  // costly for a pattern that backtracks over either run.
  const std::string huge = "protoc a.proto\n" + std::string(8 << 20, 'a') + ".proto:1: error: " +
                           std::string(1 << 20, ' ') + "x\n";
  EXPECT_FALSE(compressed(huge, manager).empty());
  std::string binary = "protoc\n";
  // 29 is odd, so each 256 steps produce every byte value once, starting 1, 30, 59. The 65536
  // bytes thus hold NULs, line breaks and sequences that are not valid UTF-8.
  for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 29 + 1) % 256));
  EXPECT_FALSE(compressed(binary, manager).empty());
}

}  // namespace
}  // namespace brevitron
