#pragma once
// Console output of C and C++ builds: gcc and clang diagnostics, make, CMake,
// CTest, Ninja, the linker, and the binutils tools (nm, objdump, readelf,
// size, ar). Lines become short tagged records ("$GCC file:line:col level
// message", "$CTEST", ...), repeated warnings and source excerpts
// fold into one notice, a "[SUMMARY]" line counts errors and warnings, and
// repeated directories move into an inline "paths: " dictionary. Only the
// dictionary's path tokens come back on decompress; the rest is one-way.

#include "core/common/ordered_map.hpp"
#include "core/compression/plugin.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron {

class AhoCorasick;
class Regex;

class GccLogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "gcc_log"; }
  std::uint8_t priority() const override { return 150; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  // A build whose first line starts a step (a compiler or make run, make
  // entering a directory, a CMake or Ninja progress step) and whose last line
  // is make's, Ninja's or clang's closing word: read in pieces, each piece's
  // summary and fold counts would state part of the build as all of it.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  // Leaves timestamps as they are.
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Rebases bracketed timestamps on the run's converter.
  PluginResult compress_with_context(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                                     Arena& arena, TimestampConverter& converter) const override;
  // The converter's "$PL" tag and an inline "paths: " dictionary, which the
  // pipeline's own stages read back.
  RestoreShapes restore_shapes() const override;

  // The text with CR LF made LF and every other CR removed; the text itself
  // (no copy) when it holds no CR, else a copy in `arena`.
  static std::string_view normalize_crlf(std::string_view text, Arena& arena);
  // The whole compaction of a text that has been through normalize_crlf.
  static std::string compress_text(std::string_view text, const DictionaryEngine& dict, Arena& arena,
                                   TimestampConverter* converter);

  // Sub-steps of the line standardisation: each returns the line's record,
  // or nullopt when the line is not of its kind.
  static std::optional<std::string> compress_ctest_line(std::string_view trimmed);
  static std::optional<std::string> compress_cmake_line(std::string_view body, const DictionaryEngine& dict);
  // Never declines once the line is a linker error: a line it cannot read comes back as it is.
  static std::string compress_linker_line(std::string_view line, const DictionaryEngine& dict);
  static std::optional<std::string> compress_linker_source_ref(std::string_view body, const DictionaryEngine& dict);

  // Paths behind a blank, tab, "(", quote, "-I" or "-L" made readable path
  // tokens. Returns `text` itself when the path pattern found nothing, else a
  // new text in `arena` (valid as long as the arena).
  static std::string_view replace_paths_in_text(std::string_view text, const DictionaryEngine& dict, Arena& arena);
};

namespace gcc_log {

// Process-wide patterns, compiled on first use and shared read-only.
const Regex& make_dir_re();
const Regex& progress_re();
const Regex& diagnostic_re();
const Regex& ninja_progress_re();
const Regex& size_header_re();
const Regex& size_row_re();
const Regex& binutils_section_header_re();
const Regex& readelf_section_header_re();
// "error:", "warning:", "note:", "fatal error:".
const AhoCorasick& ac_markers();
// Whether one of ac_markers() occurs; on a line or slice, a few substring
// searches cost far less than the automaton.
bool holds_marker(std::string_view text);
// Whether a line can be a section table header (binutils_section_header_re,
// readelf_section_header_re): both are anchored at the line start, and every
// match opens with "Section", "Idx", "Symbol table", "The ", "the " or "[Nr]".
bool may_be_section_header(std::string_view line);

// ---- Line standardisation ----

// The record of one build-log line, or the line itself. A new text lives in
// `arena`; an unchanged line is returned without a copy.
std::string_view compress_line_standardized(const Regex& make_dir, const Regex& diagnostic, std::string_view line,
                                            const DictionaryEngine& dict, Arena& arena);
// Whether diagnostic_re() matches `text`; read by hand where the reading is sure.
bool matches_diagnostic(std::string_view text);
// A compiler diagnostic header ("file:1:2: error: ...", "note: ...", "--> ...").
bool is_gcc_diagnostic_header_line(std::string_view line);
// A source excerpt or caret line under a diagnostic ("  12 | int x;", "     |  ^").
bool is_gcc_diagnostic_context_line(std::string_view line);
// A gutter line without a line number that says something beside its carets:
// a label such as "   |     ^^^^ expected `String`, found `u32`", or the
// "   |     expected due to this" its bar leads to.
bool is_gutter_label_line(std::string_view line);

// ---- Progress runs ----

// Consecutive progress lines that build objects under one directory with one
// step kind ("[ 42%]" or "[3/40]"), written as one line: the first and last
// step, then the directory and each object's name in braces
// ("[0..2%] Building CXX object dir/{a,b}.cpp.o").
struct ProgressRun {
  std::string record;
  std::size_t lines = 0;  // the lines the record stands for
};
// The run that opens at lines[index]; nullopt when fewer than two lines form it.
std::optional<ProgressRun> progress_run_at(const std::vector<std::string_view>& lines, std::size_t index);

// ---- A static analyser's findings ----

// "src/a.c:3:7: style: Variable 'n' is never used. [unusedVariable]". Views
// point into the line.
struct AnalyserFinding {
  std::string_view place;     // "src/a.c:3:7"
  std::string_view severity;  // error, warning, style, performance, portability, information or note
  std::string_view rest;      // from the severity on
  std::string_view id;        // "unusedVariable"; empty when the line names no rule
};
std::optional<AnalyserFinding> read_analyser_finding(std::string_view line);
// Whether `text` holds an analyser's run: two findings closed by a rule id or
// more, one of a severity no compiler writes ("style", "portability", ...),
// and no compiler warning flag ("[-Wunused]") among them.
bool reads_as_analyser_findings(std::string_view text);
// The run with each quoted source and caret line dropped, each recurring
// finding (same severity, message and id) written once with all its places,
// and the per-file progress lines gone but the last count.
std::string compact_analyser_findings(std::string_view text);

// ---- Statistics and warning folding ----

// A warning's flag and message, without its position, so the same warning at
// different places folds together; nullopt for a line without "warning:".
std::optional<std::string> gcc_warning_signature(std::string_view line);

// Which of "error:", "warning:" and "note:" a text holds ("fatal error:" holds
// "error:"). Found from the colons, which few bytes are, instead of from the
// words' first letters, which most lines are full of.
struct LevelMarkers {
  bool error = false;
  bool warning = false;
  bool note = false;
  bool any() const { return error || warning || note; }
};
LevelMarkers level_markers_of(std::string_view text);

// Counts of one log, filled by classify() for every line before any folding decision.
// A caret line under a quoted source line, as clang prints both without a
// gutter: "    ~~~~~~ ^ ~~~~~~~".
bool is_caret_line(std::string_view line);

// "src/a.c:4:5" of "src/a.c:4:5: warning: ..."; empty when the warning names no place.
std::string_view warning_place(std::string_view line);

class BuildStats {
 public:
  void classify(std::string_view line, std::size_t index);
  // classify() for every line but quoted source (excerpts and caret lines).
  void classify_lines(const std::vector<std::string_view>& lines);
  // Whether the line at `index` is a fourth or later occurrence of its warning.
  bool should_fold_warning(std::size_t index, std::string_view signature) const;
  // The notice that stands in for the folded occurrences, naming the place of
  // each (read from `text_lines`, the lines classify_lines saw); nullopt when
  // none are folded.
  std::optional<std::string> generate_fold_summary(std::string_view signature,
                                                   const std::vector<std::string_view>& text_lines) const;
  // The bytes of the warning lines that fold under `signature` and of the
  // source quoted under them (line breaks counted), read from `text_lines`.
  std::size_t folded_bytes(std::string_view signature, const std::vector<std::string_view>& text_lines) const;
  // "[SUMMARY] 2 errors, 5 warnings, 1 notes"; nullopt without errors or warnings.
  std::optional<std::string> generate_summary() const;
  bool has_issues() const;

 private:
  const std::vector<std::size_t>* lines_of(std::string_view signature) const;

  // Signature -> indices of its lines, increasing. Its order never shows.
  // Looked up by view: every warning line is looked up again while folding.
  std::unordered_map<std::string, std::vector<std::size_t>, StringViewHash, std::equal_to<>> warning_lines_;
  std::uint64_t error_count_ = 0;
  std::uint64_t note_count_ = 0;
  std::uint64_t undefined_reference_count_ = 0;
};

// ---- Paths ----

// Appends the inline path dictionary, keeps the shortest form that is not
// longer than `input`, and tries the text with its tokens expanded before
// falling back to the input itself.
std::string finalize_gcc_compaction(std::string_view input, std::string_view compacted, const DictionaryEngine& dict);

// ---- Binutils ----

struct RunLength {
  bool found = false;
  std::size_t length = 0;
};

// The compact records of nm, objdump, readelf, size or ar output; nullopt for
// any other text, and also when the compaction keeps nothing (a lone table
// header), so such a slice is never replaced by an empty text.
std::optional<std::string> compress_binutils_block(std::string_view text);

// Whether the literals that some tests below cannot succeed without occur in
// a text. A caller that has found them already passes them in; the one-argument
// forms look for themselves.
struct BinutilsLiterals {
  bool disasm_header = true;  // "Disassembly of section "
  bool label_end = true;      // ">:"
  bool reloc_header = true;   // "RELOCATION RECORDS FOR [" or "Relocation section '"
  bool ar_added = true;       // "a - "
  bool bss = true;            // "bss", which the size table header holds
  static BinutilsLiterals of(std::string_view text);
};

bool has_objdump_disasm_block(std::string_view text);
bool has_objdump_disasm_block(std::string_view text, const BinutilsLiterals& literals);
bool has_objdump_reloc_block(std::string_view text);
bool has_objdump_reloc_block(std::string_view text, const BinutilsLiterals& literals);
RunLength count_consecutive_objdump_symbol_rows(std::string_view text);
RunLength count_consecutive_nm_symbol_lines(std::string_view text);
// found: an "ar ... rcs" command or "ar: creating" line and at least one "a - " member.
RunLength has_ar_create_block(std::string_view text);
RunLength has_ar_create_block(std::string_view text, const BinutilsLiterals& literals);
// found: at least three archive member lines (file names such as "a.o") and
// fewer than three other non-blank lines; length: the members counted (when not found, possibly only
// those before the reading stopped).
RunLength find_ar_member_block(std::string_view text);

// What the detector weighs of object-file tool output, read in one walk over
// the lines: each answer is the one of the test named beside it. A size table
// header counts only with `literals.bss`.
struct BinutilsEvidence {
  std::size_t nm_run = 0;         // count_consecutive_nm_symbol_lines().length
  std::size_t objdump_run = 0;    // count_consecutive_objdump_symbol_rows().length
  bool disasm_block = false;      // has_objdump_disasm_block()
  bool ar_members = false;        // find_ar_member_block().found
  std::size_t table_headers = 0;  // lines that are a size or a section table header
  bool size_header = false;       // one of them is a size table header
};
BinutilsEvidence read_binutils_evidence(std::string_view text, const BinutilsLiterals& literals);

std::string compact_objdump_disasm(std::string_view text);
std::string compact_objdump_relocations(std::string_view text);
std::string compact_objdump_symbols(std::string_view text);
std::string compact_nm_symbols(std::string_view text);
std::string compact_size_table(std::string_view text);
std::string compact_binutils_sections(std::string_view text);
std::string compact_ar_create(std::string_view text);
std::string compact_ar_members(std::string_view text);

struct SymbolRow {
  std::string_view scope;
  std::string_view flag;  // empty when the row has no type column
  std::string_view name;
  friend bool operator==(const SymbolRow&, const SymbolRow&) = default;
};

// Views point into `line`.
std::optional<std::string> parse_objdump_disasm_instruction(std::string_view line);
std::optional<std::pair<std::string_view, std::string_view>> parse_objdump_reloc_row(std::string_view line);
std::optional<SymbolRow> parse_objdump_symbol_row(std::string_view line);
bool is_machine_byte_token(std::string_view field);
bool is_nm_type_token(std::string_view field);

}  // namespace gcc_log
}  // namespace brevitron
