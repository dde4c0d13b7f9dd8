// Output of the object-file tools that build logs carry (nm, objdump -d/-r/-t/-h,
// readelf -r/-S, size, ar) as short tagged records. One-way: lines that are
// not rows of the recognised block are dropped, and nothing expands the records.

#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/gcc_log_plugin/line_scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

namespace brevitron::gcc_log {
namespace {

const Regex& objdump_disasm_header_re() {
  static const Regex& re = *new Regex(R"(^Disassembly of section )");
  return re;
}

const Regex& objdump_func_label_re() {
  static const Regex& re = *new Regex(R"(^[0-9a-f]{4,16}\s+<(\S+)>:$)");
  return re;
}

const Regex& objdump_inst_offset_re() {
  static const Regex& re = *new Regex(R"(^\s+[0-9a-f]{1,8}:[ \t])");
  return re;
}

const Regex& objdump_reloc_header_re() {
  static const Regex& re = *new Regex(R"(^(?:RELOCATION RECORDS FOR \[\S+\]:|Relocation section '\S+' at offset))");
  return re;
}

const Regex& nm_symbol_line_re() {
  static const Regex& re =
      *new Regex(R"(^(?:[0-9a-f]{8,16}| {16})\s+[AaBbCcDdGgIiNnRrSsTtUuVvWw?]\s+[A-Za-z_$][\w.$@]*)");
  return re;
}

const Regex& readelf_section_row_re() {
  static const Regex& re =
      *new Regex(R"(^\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-fA-F]+))");
  return re;
}

const Regex& ar_create_member_re() {
  static const Regex& re = *new Regex(R"(^a - )");
  return re;
}

const Regex& ar_member_re() {
  static const Regex& re = *new Regex(R"(^[A-Za-z0-9_$][A-Za-z0-9_.$@/-]*\.(?:o|obj|a|c|cc|cpp|s|lib)$)");
  return re;
}

// Group numbers of the patterns above.
constexpr std::size_t kLabelName = 1;
constexpr std::size_t kRowSection = 1, kRowSize = 2;
constexpr std::size_t kSizeText = 1, kSizeData = 2, kSizeBss = 3, kSizeDec = 4, kSizeFile = 6;

constexpr std::string_view kArCreating = "ar: creating ";
constexpr std::string_view kArAdded = "a - ";

bool is_hex_run(std::string_view text, std::size_t min, std::size_t max) {
  return text.size() >= min && text.size() <= max && std::all_of(text.begin(), text.end(), text::is_ascii_hex);
}

// ASCII digits with an optional leading "+", below 2^64.
bool is_unsigned_integer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return text::is_ascii_digit(c); })) {
    return false;
  }
  std::uint64_t value = 0;
  return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

// Cheap necessary conditions, so the row tests below run their pattern or
// field split only on lines that can pass. A byte of 0x80 or above may start
// Unicode white space, so where one stands at a deciding place the full test
// decides.

// nm_symbol_line_re's address column: eight lower-case hex digits or sixteen blanks.
bool may_be_nm_symbol_line(std::string_view line) {
  constexpr std::string_view kNoAddress = "                ";
  return line.starts_with(kNoAddress) ||
         (line.size() >= 8 && std::all_of(line.begin(), line.begin() + 8, [](char c) { return text::is_ascii_lower_hex(c); }));
}

// parse_objdump_symbol_row's first two fields: 4 to 16 hex digits, then "g", "l" or "w".
bool may_be_objdump_symbol_row(std::string_view line) {
  const auto unicode = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  std::size_t i = 0;
  while (i < line.size() && is_ascii_whitespace(line[i])) ++i;
  if (i == line.size()) return false;
  if (unicode(line[i])) return true;
  const std::size_t start = i;
  while (i < line.size() && text::is_ascii_hex(line[i])) ++i;
  if (i == line.size()) return false;
  if (unicode(line[i])) return true;
  if (!is_ascii_whitespace(line[i]) || i - start < 4 || i - start > 16) return false;
  while (i < line.size() && is_ascii_whitespace(line[i])) ++i;
  if (i == line.size()) return false;
  if (unicode(line[i])) return true;
  if (line[i] != 'g' && line[i] != 'l' && line[i] != 'w') return false;
  return i + 1 < line.size() && (is_ascii_whitespace(line[i + 1]) || unicode(line[i + 1]));
}

// objdump sets a tab after an instruction's offset, and its raw bytes (when
// shown) after that: a YAML or JSON dump's "  0: 1" has neither, so lines of
// that kind alone are no disassembly.
bool shows_objdump_layout(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon + 1 >= line.size()) return false;
  if (line[colon + 1] == '\t') return true;
  const std::vector<std::string_view> fields = text::split_whitespace(line.substr(colon + 1));
  return !fields.empty() && is_machine_byte_token(fields.front());
}

// objdump_inst_offset_re: blanks, one to eight lower-case hex digits, ":" and
// a blank or tab. Hex digits are no blanks, so the blanks end where the digits
// begin; only a byte that may begin a Unicode blank needs the pattern to decide.
bool may_be_disasm_instruction(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_ascii_whitespace(line[i])) ++i;
  if (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x80) return true;
  if (i == 0) return false;
  const std::size_t digits = i;
  while (i < line.size() && text::is_ascii_lower_hex(line[i])) ++i;
  if (i == digits || i - digits > 8) return false;
  return i + 1 < line.size() && line[i] == ':' && (line[i + 1] == ' ' || line[i + 1] == '\t');
}

// Whether a line may be an nm or objdump symbol row or a disassembled
// instruction: each opens with four hex digits or more, or with a blank (a
// byte beyond ASCII where that is decided may start a Unicode blank).
bool may_be_object_row(std::string_view line) {
  constexpr std::size_t kMinDigits = 4;
  std::size_t i = 0;
  while (i < line.size() && i < kMinDigits && text::is_ascii_hex(line[i])) ++i;
  if (i == kMinDigits) return true;
  return i < line.size() && (static_cast<unsigned char>(line[i]) >= 0x80 || (i == 0 && is_ascii_whitespace(line[i])));
}

bool is_ar_member_byte(char c) {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '$' || c == '.' || c == '@' || c == '/' ||
         c == '-';
}

// ar_member_re spans the whole trimmed line, which therefore ends in one of
// its extensions and is made of its ASCII class only.
bool may_be_ar_member(std::string_view trimmed) {
  constexpr std::string_view kExtensions[] = {".o", ".obj", ".a", ".c", ".cc", ".cpp", ".s", ".lib"};
  return !trimmed.empty() && trimmed[0] != '.' && trimmed[0] != '@' && trimmed[0] != '/' && trimmed[0] != '-' &&
         std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](std::string_view extension) { return trimmed.ends_with(extension); }) &&
         std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return is_ar_member_byte(c); });
}

bool is_nm_symbol_line(std::string_view line) {
  return may_be_nm_symbol_line(line) && nm_symbol_line_re().is_match(line);
}

bool is_objdump_symbol_row(std::string_view line) {
  return may_be_objdump_symbol_row(line) && parse_objdump_symbol_row(line).has_value();
}

// The longest run of consecutive lines that pass a row test, line by line.
struct LongestRun {
  std::size_t best = 0;
  std::size_t current = 0;
  void visit(bool row) {
    current = row ? current + 1 : 0;
    best = std::max(best, current);
  }
  RunLength result() const { return {best >= 2, best}; }
};

// has_objdump_disasm_block's counts, line by line. Every count only grows, so
// a walk may stop once the block is found.
class DisasmBlock {
 public:
  // The header is a literal, and a label line ends in ">:" (the label
  // pattern's "$" is the end of the trimmed line).
  explicit DisasmBlock(const BinutilsLiterals& literals)
      : may_have_header_(literals.disasm_header), may_have_label_(literals.label_end) {}

  void visit(std::string_view line) {
    const std::string_view trimmed = may_have_header_ || may_have_label_ ? trim(line) : line;
    if (may_have_header_ && objdump_disasm_header_re().is_match(trimmed)) header_ = true;
    if (may_have_label_ && trimmed.ends_with(">:") && objdump_func_label_re().is_match(trimmed)) {
      ++labels_;
    } else if (may_be_disasm_instruction(line) && shows_objdump_layout(line) &&
               parse_objdump_disasm_instruction(line)) {
      ++instructions_;
    }
  }
  bool found() const { return header_ || labels_ > 1 || instructions_ > 2; }
  // Whether a header or a label may stand on any line; else only instructions count.
  bool reads_every_line() const { return may_have_header_ || may_have_label_; }

 private:
  bool may_have_header_;
  bool may_have_label_;
  bool header_ = false;
  std::size_t labels_ = 0;
  std::size_t instructions_ = 0;
};

// find_ar_member_block's counts, line by line. Once kMinMembers other lines
// are seen no block can be found, and `visit` says the walk may stop (the
// detector offers every slice, mostly not ar output).
class ArMemberBlock {
 public:
  bool visit(std::string_view line) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty()) return true;
    if (may_be_ar_member(trimmed) && ar_member_re().is_match(trimmed)) {
      ++members_;
    } else if (trimmed.ends_with(':')) {
      // "dir:" heads a directory of a recursive listing (ls -R): its files
      // are no archive's members, whatever their extensions.
      listing_ = true;
    } else {
      ++others_;
    }
    return open();
  }
  bool open() const { return others_ < kMinMembers && !listing_; }
  RunLength result() const {
    return {!listing_ && members_ + others_ >= kMinMembers && members_ >= kMinMembers && others_ < kMinMembers,
            members_};
  }

 private:
  bool listing_ = false;
  static constexpr std::size_t kMinMembers = 3;
  std::size_t members_ = 0;
  std::size_t others_ = 0;
};

using Counts = std::map<std::string, std::uint64_t, std::less<>>;

// "{tag} local: k=n k=n\n" with keys in ascending byte order (the map's own
// order); nothing when no local symbol was counted.
void append_local_summary(std::string_view tag, const Counts& locals, std::string& out) {
  if (locals.empty()) return;
  out += tag;
  out += " local:";
  for (const auto& [key, count] : locals) fmt::format_to(std::back_inserter(out), " {}={}", key, count);
  out.push_back('\n');
}

}  // namespace

bool may_be_section_header(std::string_view line) {
  // Most lines open with none of the openings' first bytes; the rest are told apart by it.
  if (line.empty()) return false;
  switch (line[0]) {
    case 'S':
      return line.starts_with("Section") || line.starts_with("Symbol table");
    case 'I':
      return line.starts_with("Idx");
    case 'T':
      return line.starts_with("The ");
    case 't':
      return line.starts_with("the ");
    case '[':
      return line.starts_with("[Nr]");
    default:
      return false;
  }
}

// ---- Row parsers ----

bool is_machine_byte_token(std::string_view field) {
  const std::size_t n = field.size();
  return (n == 2 || n == 4 || n == 6 || n == 8) && is_hex_run(field, n, n);
}

bool is_nm_type_token(std::string_view field) {
  return field.size() == 1 && (text::is_ascii_letter(field[0]) || field[0] == '?');
}

std::optional<std::string> parse_objdump_disasm_instruction(std::string_view line) {
  if (!objdump_inst_offset_re().is_match(line)) return std::nullopt;
  const std::vector<std::string_view> fields = text::split_whitespace(line);
  if (fields.empty() || !fields[0].ends_with(':')) return std::nullopt;
  const auto mnemonic = std::find_if(fields.begin() + 1, fields.end(),
                                     [](std::string_view f) { return !is_machine_byte_token(f); });
  if (mnemonic == fields.end()) return std::nullopt;
  std::string out(*mnemonic);
  for (auto it = mnemonic + 1; it != fields.end(); ++it) {
    out.push_back(' ');
    out.append(*it);
  }
  return out;
}

std::optional<std::pair<std::string_view, std::string_view>> parse_objdump_reloc_row(std::string_view line) {
  const std::vector<std::string_view> fields = text::split_whitespace(line);
  const auto type = std::find_if(fields.begin(), fields.end(),
                                 [](std::string_view f) { return f.size() >= 2 && f.starts_with("R_"); });
  if (type == fields.end() || type == fields.begin()) return std::nullopt;
  if (!is_hex_run(*(type - 1), 8, 16)) return std::nullopt;
  const auto symbol_field = std::find_if(type + 1, fields.end(), [](std::string_view f) {
    return !std::all_of(f.begin(), f.end(), text::is_ascii_hex);
  });
  if (symbol_field == fields.end()) return std::nullopt;
  std::string_view symbol = *symbol_field;
  // The addend is not part of the symbol's name.
  if (const std::size_t minus = symbol.find("-0x"); minus != std::string_view::npos) {
    symbol = symbol.substr(0, minus);
  } else if (const std::size_t plus = symbol.find("+0x"); plus != std::string_view::npos) {
    symbol = symbol.substr(0, plus);
  }
  if (symbol.empty()) return std::nullopt;
  return std::pair{*type, symbol};
}

std::optional<SymbolRow> parse_objdump_symbol_row(std::string_view line) {
  const std::vector<std::string_view> fields = text::split_whitespace(line);
  constexpr std::size_t kMinFields = 5;
  constexpr std::size_t kFieldsWithFlag = 6;
  if (fields.size() < kMinFields) return std::nullopt;
  if (!is_hex_run(fields[0], 4, 16)) return std::nullopt;
  if (fields[1] != "g" && fields[1] != "l" && fields[1] != "w") return std::nullopt;
  if (!is_hex_run(fields[fields.size() - 2], 2, 16)) return std::nullopt;
  const std::string_view name = fields.back();
  if (!text::is_ascii_letter(name[0]) && name[0] != '$' && name[0] != '_') return std::nullopt;
  return SymbolRow{fields[1], fields.size() >= kFieldsWithFlag ? fields[2] : std::string_view{}, name};
}

// ---- Tests ----

BinutilsLiterals BinutilsLiterals::of(std::string_view text) {
  return {text.contains("Disassembly of section "), text.contains(">:"),
          text.contains("RELOCATION RECORDS FOR [") || text.contains("Relocation section '"), text.contains(kArAdded),
          text.contains("bss")};
}

bool has_objdump_disasm_block(std::string_view text) {
  return has_objdump_disasm_block(text, BinutilsLiterals::of(text));
}

bool has_objdump_disasm_block(std::string_view text, const BinutilsLiterals& literals) {
  DisasmBlock block(literals);
  for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    block.visit(line);
    return !block.found();
  });
  return block.found();
}

bool has_objdump_reloc_block(std::string_view text) {
  return has_objdump_reloc_block(text, BinutilsLiterals::of(text));
}

bool has_objdump_reloc_block(std::string_view text, const BinutilsLiterals& literals) {
  // Without a header the answer is no whatever the rows are.
  if (!literals.reloc_header) return false;
  bool header = false;
  bool row = false;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (objdump_reloc_header_re().is_match(text::trim(line))) {
      header = true;
    } else if (!row && parse_objdump_reloc_row(line)) {
      row = true;
    }
  }
  return header && row;
}

RunLength count_consecutive_objdump_symbol_rows(std::string_view text) {
  LongestRun run;
  for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) { run.visit(is_objdump_symbol_row(line)); });
  return run.result();
}

RunLength count_consecutive_nm_symbol_lines(std::string_view text) {
  LongestRun run;
  for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) { run.visit(is_nm_symbol_line(line)); });
  return run.result();
}

RunLength has_ar_create_block(std::string_view text) { return has_ar_create_block(text, BinutilsLiterals::of(text)); }

RunLength has_ar_create_block(std::string_view text, const BinutilsLiterals& literals) {
  // A member line starts with "a - ": without one, no line counts.
  if (!literals.ar_added) return {false, 0};
  bool archive = false;
  std::size_t members = 0;
  for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const std::string_view trimmed = trim(line);
    if (trimmed.starts_with(kArAdded) && ar_create_member_re().is_match(trimmed)) {
      ++members;
    } else if (trimmed.starts_with("ar ") && trimmed.contains("rcs")) {
      archive = true;
    } else if (trimmed.starts_with(kArCreating)) {
      archive = true;
    }
  });
  return {archive && members > 0, members};
}

RunLength find_ar_member_block(std::string_view text) {
  ArMemberBlock block;
  for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) { return block.visit(line); });
  return block.result();
}

BinutilsEvidence read_binutils_evidence(std::string_view text, const BinutilsLiterals& literals) {
  LongestRun nm;
  LongestRun objdump;
  DisasmBlock disasm(literals);
  ArMemberBlock ar;
  BinutilsEvidence evidence;
  // Each test is read until it is settled; the runs and the headers need every line.
  for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const bool may_be_row = may_be_object_row(line);
    nm.visit(may_be_row && is_nm_symbol_line(line));
    objdump.visit(may_be_row && is_objdump_symbol_row(line));
    if (!disasm.found() && (may_be_row || disasm.reads_every_line())) disasm.visit(line);
    if (ar.open()) ar.visit(line);
    const bool size_header = literals.bss && size_header_re().is_match(line);
    evidence.size_header = evidence.size_header || size_header;
    if (size_header || (may_be_section_header(line) && (binutils_section_header_re().is_match(line) ||
                                                        readelf_section_header_re().is_match(line)))) {
      ++evidence.table_headers;
    }
  });
  evidence.nm_run = nm.result().length;
  evidence.objdump_run = objdump.result().length;
  evidence.disasm_block = disasm.found();
  evidence.ar_members = ar.result().found;
  return evidence;
}

// ---- Compactions ----

std::string compact_objdump_disasm(std::string_view text) {
  std::string out;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty() || objdump_disasm_header_re().is_match(trimmed) || trimmed.contains("file format") ||
        trimmed.ends_with("$(END)")) {
      continue;
    }
    if (const std::optional<Captures> c = objdump_func_label_re().captures(trimmed)) {
      fmt::format_to(std::back_inserter(out), "$FUNC {}\n", c->str(kLabelName));
    } else if (const std::optional<std::string> instruction = parse_objdump_disasm_instruction(line)) {
      fmt::format_to(std::back_inserter(out), "$ASM {}\n", *instruction);
    }
  }
  return out;
}

std::string compact_objdump_relocations(std::string_view text) {
  std::string out;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty() || objdump_reloc_header_re().is_match(trimmed) || trimmed.contains("file format") ||
        trimmed.starts_with("OFFSET") || trimmed.contains("Sym. Name")) {
      continue;
    }
    if (const auto row = parse_objdump_reloc_row(line)) {
      fmt::format_to(std::back_inserter(out), "$RELOC {} {}\n", row->first, row->second);
    }
  }
  return out;
}

std::string compact_objdump_symbols(std::string_view text) {
  std::string out;
  Counts locals;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::optional<SymbolRow> row = parse_objdump_symbol_row(line);
    if (!row) continue;
    const std::string_view flag = row->flag.empty() ? "?" : row->flag;
    if (row->scope == "l") {
      ++locals[std::string(flag)];
    } else {
      fmt::format_to(std::back_inserter(out), "$OBJ {} {}\n", flag, row->name);
    }
  }
  append_local_summary("$OBJ", locals, out);
  return out;
}

std::string compact_nm_symbols(std::string_view text) {
  std::string out;
  Counts locals;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (!may_be_nm_symbol_line(line) || !nm_symbol_line_re().is_match(line)) continue;
    const std::vector<std::string_view> fields = text::split_whitespace(line);
    std::string_view type;
    std::string_view name;
    if (fields.size() == 2) {
      if (!is_nm_type_token(fields[0])) continue;
      type = fields[0];
      name = fields[1];
    } else if (fields.size() == 3) {
      type = fields[1];
      name = fields[2];
    } else {
      continue;
    }
    if (type[0] == '?' || text::is_ascii_upper(type[0])) {
      fmt::format_to(std::back_inserter(out), "$NM {} {}\n", type, name);
    } else {
      ++locals[std::string(type)];
    }
  }
  append_local_summary("$NM", locals, out);
  return out;
}

std::string compact_size_table(std::string_view text) {
  std::string out = "$SIZE\n";
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (size_header_re().is_match(line)) continue;
    if (const std::optional<Captures> c = size_row_re().captures(line)) {
      fmt::format_to(std::back_inserter(out), "$SIZE {} text={} data={} bss={} dec={}\n",
                     text::trim(c->str(kSizeFile)), c->str(kSizeText), c->str(kSizeData), c->str(kSizeBss),
                     c->str(kSizeDec));
    }
  }
  return out;
}

namespace {

bool is_hex_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return text::is_ascii_hex(c);
  });
}

// The first line of a two-line readelf -S row ("[ 1] .text PROGBITS
// 0000000000000000 00000040"): the section's name, or an empty name for a
// row without one ("[ 0] NULL 0000000000000000 00000000"); nothing for any
// other line.
std::optional<std::string_view> readelf_first_of_two_lines(std::string_view trimmed) {
  if (!trimmed.starts_with('[')) return std::nullopt;
  const std::size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view index = text::trim(trimmed.substr(1, close - 1));
  if (!is_unsigned_integer(index)) return std::nullopt;
  const std::vector<std::string_view> fields = text::split_whitespace(trimmed.substr(close + 1));
  if (fields.size() == 4 && is_hex_digits(fields[2]) && is_hex_digits(fields[3])) {
    return fields[0];
  }
  if (fields.size() == 3 && is_hex_digits(fields[1]) && is_hex_digits(fields[2])) return std::string_view();
  return std::nullopt;
}

}  // namespace

std::string compact_binutils_sections(std::string_view text) {
  std::string out;
  // readelf -S on a 64-bit object writes each section on two lines: "[Nr]",
  // name, type, address and offset, then size first on the next line. The
  // name waits here for its size; a row without a name (the NULL section,
  // with an empty name here) still takes its second line along.
  bool second_line_due = false;
  std::string_view pending_name;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    if (second_line_due) {
      second_line_due = false;
      const std::vector<std::string_view> fields = text::split_whitespace(trimmed);
      if (!fields.empty() && is_hex_digits(fields[0])) {
        if (!pending_name.empty()) {
          fmt::format_to(std::back_inserter(out), "$SECTION {} size={}\n", pending_name, fields[0]);
        }
        continue;
      }
    }
    if (trimmed.empty() || binutils_section_header_re().is_match(trimmed) ||
        readelf_section_header_re().is_match(trimmed)) {
      continue;
    }
    if (const std::optional<Captures> c = readelf_section_row_re().captures(trimmed)) {
      if (c->str(kRowSection) != "NULL") {
        fmt::format_to(std::back_inserter(out), "$SECTION {} size={}\n", c->str(kRowSection), c->str(kRowSize));
      }
      continue;
    }
    if (const std::optional<std::string_view> name = readelf_first_of_two_lines(trimmed)) {
      second_line_due = true;
      pending_name = *name;
      continue;
    }
    const std::vector<std::string_view> fields = text::split_whitespace(trimmed);
    if (fields.size() >= 3 && is_unsigned_integer(fields[0])) {
      fmt::format_to(std::back_inserter(out), "$SECTION {} size={}\n", fields[1], fields[2]);
    }
  }
  return out;
}

std::string compact_ar_create(std::string_view text) {
  std::string out;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with(kArAdded)) {
      fmt::format_to(std::back_inserter(out), "$AR_CREATE {}\n", text::trim(trimmed.substr(kArAdded.size())));
    } else if (trimmed.starts_with(kArCreating)) {
      fmt::format_to(std::back_inserter(out), "$AR_CREATE archive {}\n",
                     text::trim(trimmed.substr(kArCreating.size())));
    }
  }
  return out;
}

std::string compact_ar_members(std::string_view text) {
  std::size_t members = 0;
  Counts extensions;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty() || !ar_member_re().is_match(trimmed)) continue;
    ++members;
    const std::string_view component = trimmed.substr(trimmed.rfind('/') + 1);
    const std::size_t dot = component.rfind('.');
    // A lone leading dot marks a hidden name, not an extension.
    const std::string_view extension =
        dot == std::string_view::npos || dot == 0 ? std::string_view{} : component.substr(dot + 1);
    ++extensions[text::to_ascii_lower(extension)];
  }
  std::string out = fmt::format("$AR archive {} members", members);
  if (!extensions.empty()) {
    out += " (";
    bool first = true;
    for (const auto& [extension, count] : extensions) {
      if (!first) out += ", ";
      first = false;
      fmt::format_to(std::back_inserter(out), "{}={}", extension, count);
    }
    out.push_back(')');
  }
  return out;
}

std::optional<std::string> compress_binutils_block(std::string_view text) {
  const BinutilsLiterals literals = BinutilsLiterals::of(text);
  // The tests that walk every line share one walk; the first block found in
  // this order is the one compacted.
  const BinutilsEvidence evidence = read_binutils_evidence(text, literals);
  std::string compact;
  if (evidence.disasm_block) {
    compact = compact_objdump_disasm(text);
  } else if (has_objdump_reloc_block(text, literals)) {
    compact = compact_objdump_relocations(text);
  } else if (evidence.objdump_run >= 2) {
    compact = compact_objdump_symbols(text);
  } else if (evidence.nm_run >= 2) {
    compact = compact_nm_symbols(text);
  } else if (evidence.size_header) {
    compact = compact_size_table(text);
  } else if (evidence.table_headers > 0) {
    // Without a size table header, every header counted is a section table's.
    compact = compact_binutils_sections(text);
  } else if (has_ar_create_block(text, literals).found) {
    compact = compact_ar_create(text);
  } else if (evidence.ar_members) {
    compact = compact_ar_members(text);
  } else {
    return std::nullopt;
  }
  // A block whose signature matched but whose rows did not parse (a lone
  // table header) keeps nothing: replacing the slice by that would lose it.
  if (compact.empty()) return std::nullopt;
  return compact;
}

}  // namespace brevitron::gcc_log
