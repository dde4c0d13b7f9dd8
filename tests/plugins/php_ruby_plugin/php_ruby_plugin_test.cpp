/*
 * Checks how PHP and Ruby error output is recognised and cleaned. Detection tells plain traces and
 * Rails logs from HTML error pages by confidence, 0.9 against 0.95, and gives 0.0 on a miss.
 * Compression strips tags from pages and passes a plain trace through byte for byte. The last
 * tests cover normalize, decompress, and very long or non-text input.
 */
#include "plugins/php_ruby_plugin/php_ruby_plugin.hpp"

#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::joined;
using testing_support::make_slice;

TEST(PhpRubyTest, Detect) {
  struct Case {
    const char* name;
    // A view is enough here because the cases are literals; one built from a literal this way
    // would stop at a NUL byte.
    std::string_view text;
    bool matched;
    float confidence;
  };
  // TraceWinsOverPage holds both kinds of phrase and expects 0.9, so a trace takes precedence over
  // a page. A request log needs two different kinds of line: Started with Processing is enough,
  // but two Completed lines are not. An exception line needs a class name followed by a bracketed
  // message, which is why "ValueError:" and a bare "Error (" both miss.
  const Case cases[] = {
      {"PhpFatal", "PHP Fatal error:  Uncaught Error: Call to undefined function foo()", true, 0.9F},
      {"RubyFrame", "app/models/user.rb:12:in `save'", true, 0.9F},
      {"RakeAborted", "rake aborted!\nNameError", true, 0.9F},
      {"TraceWinsOverPage", "PHP Stack trace:\n<title>Whoops! There was an error.</title>", true, 0.9F},
      {"WhoopsPage", "<title>Whoops! There was an error.</title>", true, 0.95F},
      {"SymfonyPage", "<div class=\"sf-stacktrace\">", true, 0.95F},
      {"UncaughtAlone", "Uncaught Error: Call to a member function x() on null", true, 0.9F},
      {"RailsTemplate", "ActionView::Template::Error (undefined method `name')", true, 0.9F},
      {"ExceptionTitle", "<h1 class=\"exception_title\">Error</h1>", true, 0.95F},
      // Parts of phrases are not phrases.
      {"PartsOnly", "make aborted! page_title sf_stacktrace x.RB: whoops!", false, 0.0F},
      {"Unrelated", "fatal error in lower case", false, 0.0F},
      // A Rails request log: each request is a paragraph of its own, without
      // a trace phrase.
      {"RailsRequest",
       "Started GET \"/orders/2231\" for 10.0.9.163 at 2024-03-11 09:00:14 +0000\n"
       "Processing by OrdersController#show as HTML\n  Parameters: {\"id\"=>\"5698\"}\n"
       "Completed 200 OK in 23ms (Views: 3.2ms | ActiveRecord: 3.5ms | Allocations: 19321)\n",
       true, 0.9F},
      {"RailsRequestStillRunning",
       "Started POST \"/api/v1/invoices\" for 127.0.0.1 at 2024-03-11 09:00:14 +0000\n"
       "Processing by Api::V1::InvoicesController#create as JSON\n",
       true, 0.9F},
      {"RailsExceptionLine", "NoMethodError (undefined method `total_cents' for nil:NilClass):\n", true, 0.9F},
      {"RailsRecordNotFound", "ActiveRecord::RecordNotFound (Couldn't find Order with 'id'=9):\n", true, 0.9F},
      // One line of the shape, or the words in prose, are not a request log.
      {"OneRequestLine", "Started GET \"/health\" for 10.0.0.1 at 2024-03-11 09:00:14 +0000\n", false, 0.0F},
      {"SameLineTwice", "Completed 200 OK in 3ms\nCompleted 200 OK in 4ms\n", false, 0.0F},
      {"ProseWords", "Started the backup at noon.\nProcessing by hand took long.\nCompleted 3 of 4 steps.\n", false,
       0.0F},
      {"PythonException", "ValueError: invalid literal for int() with base 10: 'x'\n", false, 0.0F},
      {"ParenthesisedNote", "Error (see the log above):\n", false, 0.0F},
  };
  const PhpRubyPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(PhpRubyTest, CompressStripsOnlyPages) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view want;
  };
  // Whatever stands between angle brackets goes, tag or not: "1 <2 and 3> 4" keeps the blank on
  // either side, hence two in the result. Line breaks and entities such as &lt; stay as they are.
  const Case cases[] = {
      {"PageLosesTags", "<html>\n<body><h1 class=\"exception_title\">Error</h1>\n<p>a &lt; b</p></body></html>\n",
       "\nError\na &lt; b\n"},
      {"DivPage", "<div class=\"trace\">#0 index.php(3): foo()</div>", "#0 index.php(3): foo()"},
      {"PlainFatalByteForByte", "PHP Fatal error:  Uncaught Error: x in /var/www/a.php:3\r\nStack trace:\n#0 {main}",
       "PHP Fatal error:  Uncaught Error: x in /var/www/a.php:3\r\nStack trace:\n#0 {main}"},
      {"TextBetweenAnglesGoesToo", "<div>1 <2 and 3> 4</div>", "1  4"},
  };
  const PhpRubyPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressResult result = compress_once(plugin, c.input);
    EXPECT_EQ(joined(result), c.want);
    EXPECT_EQ(result.plugin, "php_ruby");
  }
}

TEST(PhpRubyTest, NormalizeAndDecompress) {
  const PhpRubyPlugin plugin;
  // Tags go and a lower-case run of 32 hex digits becomes [ID], while the same digits in upper
  // case stay.
  EXPECT_EQ(plugin.normalize("<b>req 0123456789abcdef0123456789abcdef</b> 0123456789ABCDEF0123456789ABCDEF"),
            "req [ID] 0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(plugin.decompress("<b>kept</b>", Dictionary{}), "<b>kept</b>");
}

TEST(PhpRubyTest, HostileInputReturns) {
  const PhpRubyPlugin plugin;
  // No '>' follows the million '<', so they must all survive. Searching to the end again from each
  // one would take about 5 x 10^11 steps, so the scan has to avoid that.
  const std::string unclosed = "<html>" + std::string(1'000'000, '<');
  // The length is given because the text holds a NUL: 5 for the opening tag, 2 bytes, 6 for the
  // closing tag and 1 last byte make 14.
  const std::string binary = std::string("<div>\x00\xff</div>\x80", 14);
  EXPECT_EQ(joined(compress_once(plugin, unclosed)), unclosed.substr(6));
  EXPECT_EQ(joined(compress_once(plugin, binary)), std::string("\x00\xff\x80", 3));
}

}  // namespace
}  // namespace brevitron
