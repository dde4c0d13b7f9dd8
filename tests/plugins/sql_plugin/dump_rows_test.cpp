#include "plugins/sql_plugin/dump_rows.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace brevitron::sql {
namespace {

constexpr std::string_view kOpen = "--\n-- PostgreSQL database dump\n--\n\nSET client_encoding = 'UTF8';\n";
constexpr std::string_view kClose = "\n--\n-- PostgreSQL database dump complete\n--\n\n";

std::string copy_block(std::string_view table, int rows) {
  std::string out = fmt::format("COPY {} (id, note) FROM stdin;\n", table);
  for (int i = 1; i <= rows; ++i) out += fmt::format("{}\tnote {}\\tx\n", i, i);
  return out + "\\.\n";
}

std::string insert_run(std::string_view table, int rows) {
  std::string out;
  for (int i = 1; i <= rows; ++i) out += fmt::format("INSERT INTO {} (id, note) VALUES ({}, 'n''{}');\n", table, i, i);
  return out;
}

TEST(SqlDumpRowsTest, CutsLongBlocksAndCountsEveryTable) {
  const std::string dump = std::string(kOpen) + copy_block("public.orders", 10) + "\n" + copy_block("public.tiny", 2) +
                           "\n" + insert_run("public.audit", 9) + "\nALTER TABLE ONLY public.orders ADD CONSTRAINT "
                           "orders_note_check CHECK ((note <> 'x'::text));\n" + std::string(kClose);
  const auto out = summarise_dump_rows(dump);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, std::string(kOpen) +
                      "COPY public.orders (id, note) FROM stdin;\n"
                      "1\tnote 1\\tx\n2\tnote 2\\tx\n3\tnote 3\\tx\n4\tnote 4\\tx\n5\tnote 5\\tx\n"
                      "-- ... 4 rows of public.orders left out ...\n"
                      "10\tnote 10\\tx\n\\.\n\n" +
                      copy_block("public.tiny", 2) + "\n" +
                      "INSERT INTO public.audit (id, note) VALUES (1, 'n''1');\n"
                      "INSERT INTO public.audit (id, note) VALUES (2, 'n''2');\n"
                      "INSERT INTO public.audit (id, note) VALUES (3, 'n''3');\n"
                      "INSERT INTO public.audit (id, note) VALUES (4, 'n''4');\n"
                      "INSERT INTO public.audit (id, note) VALUES (5, 'n''5');\n"
                      "-- ... 3 rows of public.audit left out ...\n"
                      "INSERT INTO public.audit (id, note) VALUES (9, 'n''9');\n"
                      "\nALTER TABLE ONLY public.orders ADD CONSTRAINT orders_note_check CHECK ((note <> 'x'::text));\n" +
                      std::string(kClose) + "-- rows per table: public.orders 10, public.tiny 2, public.audit 9\n");
}

TEST(SqlDumpRowsTest, LeavesWhatItCannotCountWhole) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // Every block short enough: the dump stays as it is.
      {"NothingToCut", std::string(kOpen) + copy_block("public.t", 7) + std::string(kClose)},
      // A piece of a dump, without its closing line: its counts would be a part's.
      {"NoClosingLine", std::string(kOpen) + copy_block("public.t", 50)},
      {"NoBanner", copy_block("public.t", 50) + std::string(kClose)},
      // Statements of another kind between INSERTs end a run.
      {"InterruptedRuns", std::string(kOpen) + insert_run("public.a", 4) + "SELECT 1;\n" + insert_run("public.a", 4) +
                              insert_run("public.b", 4) + std::string(kClose)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(summarise_dump_rows(c.text));
  }
}

// A cluster dump holds one dump per database: like-named tables are told
// apart by the database they were dumped from.
TEST(SqlDumpRowsTest, ClusterDumpCountsTablesPerDatabase) {
  const std::string dump = "--\n-- PostgreSQL database cluster dump\n--\n\n\\connect shop\n\n" +
                           copy_block("public.items", 20) + "\\connect stock\n\n" + copy_block("public.items", 3) +
                           "\n--\n-- PostgreSQL database cluster dump complete\n--\n\n";
  const auto out = summarise_dump_rows(dump);
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("-- ... 14 rows of shop:public.items left out ...\n20\tnote 20\\tx\n\\.\n"), std::string::npos)
      << *out;
  EXPECT_TRUE(out->ends_with("-- rows per table: shop:public.items 20, stock:public.items 3\n")) << *out;
}

TEST(SqlDumpRowsTest, WholeDumpByItsEnds) {
  EXPECT_TRUE(is_whole_dump(kOpen, kClose));
  EXPECT_TRUE(is_whole_dump("--\n-- PostgreSQL database cluster dump\n--\n",
                            "\n--\n-- PostgreSQL database cluster dump complete\n--\n\n"));
  EXPECT_FALSE(is_whole_dump("-- a note on the PostgreSQL database dump\n", kClose));
  EXPECT_FALSE(is_whole_dump(kOpen, "\n--\n-- PostgreSQL database dump\n--\n"));
}

}  // namespace
}  // namespace brevitron::sql
