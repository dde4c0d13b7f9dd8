#include "plugins/shell_session_plugin/parser.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

namespace brevitron {
namespace {

// Environment values up to this size are harmless enough to keep whole.
constexpr std::size_t kMaxPlainEnvValue = 30;
// Longer values may still be paths, which are kept.
constexpr std::size_t kMinPathEnvValue = 10;
// What remains of a cut value, in characters.
constexpr std::size_t kKeptEnvValueChars = 4;

const Regex& unix_prompt() {
  // A user@host prompt, or the "+" of a shell echoing each command.
  static const Regex& re = *new Regex(fmt::format(R"(^(?:{}|\+)\s*)", kUserHostPromptPattern));
  return re;
}
const Regex& powershell_prompt() {
  static const Regex& re = *new Regex(R"(^PS\s+[A-Z]:\\[^>]*>\s*)");
  return re;
}
const Regex& command_prompt() {
  static const Regex& re = *new Regex(R"(^[A-Z]:\\[^>]*>\s*)");
  return re;
}
const Regex& environment_line() {
  static const Regex& re = *new Regex(R"(^([A-Za-z_][A-Za-z0-9_]*)=(.*)$)");
  return re;
}
const Regex& copy_progress() {
  static const Regex& re = *new Regex(R"(^\s*\d+%\s+.*?(?:File|Dir)\s+\d+\s+.*$)");
  return re;
}
const Regex& transfer_progress() {
  static const Regex& re = *new Regex(R"(^\s*\d+\s+\d[\d.KMGT]*\s+\d+\s+\d[\d.KMGT]*\s+.*$)");
  return re;
}
const Regex& extraction_line() {
  static const Regex& re = *new Regex(R"(^(?:x|Extracting)\s+.*$)");
  return re;
}

const AhoCorasick& sensitive_name_words() {
  static const AhoCorasick& m = *new AhoCorasick({"secret", "key", "token", "pass", "auth", "cert"});
  return m;
}
// Names with these words never keep a long value, not even a path.
const AhoCorasick& secret_name_words() {
  static const AhoCorasick& m = *new AhoCorasick({"secret", "token", "key"});
  return m;
}
// An extraction line that says one of these is a problem report and stays.
const AhoCorasick& extraction_problem_words() {
  static const AhoCorasick& m =
      *new AhoCorasick({"tar:", "error", "warning", "cannot", "failed"}, /*ascii_case_insensitive=*/true);
  return m;
}

struct CommandWord {
  std::string_view word;
  ShellCommandKind kind;
};
constexpr std::array<CommandWord, 21> kCommandWords = {{
    {"env", ShellCommandKind::kEnvironment},   {"set", ShellCommandKind::kEnvironment},
    {"export", ShellCommandKind::kEnvironment}, {"ls", ShellCommandKind::kListing},
    {"ll", ShellCommandKind::kListing},         {"la", ShellCommandKind::kListing},
    {"dir", ShellCommandKind::kListing},        {"robocopy", ShellCommandKind::kRobocopy},
    {"curl", ShellCommandKind::kDownload},      {"wget", ShellCommandKind::kDownload},
    {"xcopy", ShellCommandKind::kXcopy},        {"tree", ShellCommandKind::kTree},
    {"ps", ShellCommandKind::kProcessList},     {"get-process", ShellCommandKind::kProcessList},
    {"top", ShellCommandKind::kTop},            {"find", ShellCommandKind::kFind},
    {"tar", ShellCommandKind::kArchive},        {"zip", ShellCommandKind::kArchive},
    {"unzip", ShellCommandKind::kArchive},      {"df", ShellCommandKind::kDiskUsage},
    {"du", ShellCommandKind::kDiskUsage},
}};

// The text up to its first white-space character.
std::string_view first_word(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (text::is_unicode_whitespace(text::decode_at(text, pos))) return text.substr(0, start);
  }
  return text;
}

// The first `count` characters of a text (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::decode_at(text, pos);
  return text.substr(0, pos);
}

std::string collapse_space_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i > 0 && text[i - 1] == ' ') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool starts_with_digit_after_blanks(std::string_view text) {
  const std::string_view rest = text::trim_start(text);
  return !rest.empty() && text::is_ascii_digit(rest.front());
}

bool is_directory_summary(std::string_view clean) {
  return starts_with_digit_after_blanks(clean) &&
         (clean.find(" File(s) ") != std::string_view::npos || clean.find(" Dir(s) ") != std::string_view::npos);
}

// Prompts only a shell prints, at the start of a line. A lone "> " or "# " is
// not one: it is a comparison or redirection in code, a quote, a comment, a
// plan's resource header or a build tool's cause line. So the sign must follow
// user@host (with an optional path), a path from the home directory, or a
// Windows drive path; a bare "$" counts when a command follows it, a bare "#"
// when a known command word does.
const Regex& user_host_prompt() {
  static const Regex& re = *new Regex(fmt::format(R"(^{}(?:\s|$))", kUserHostPromptPattern));
  return re;
}
const Regex& home_prompt() {
  static const Regex& re = *new Regex(R"(^~[/\w.-]*\s?[%#$]+(?:\s|$))");
  return re;
}
// A busybox or ash shell's prompt: the working directory, a space and the
// sign ("/ # ", "/app $ "), as a container's root shell shows it.
const Regex& directory_prompt() {
  static const Regex& re = *new Regex(R"(^/[\w./-]* [#$](?:\s|$))");
  return re;
}
// No ":" after the drive and no "->" before the sign: a compiler's
// "C:\src\a.cpp(3): error" or a copy tool's "C:\a -> D:\b" is no prompt.
const Regex& drive_prompt() {
  static const Regex& re = *new Regex(R"(^(?:PS\s+)?[A-Z]:\\[^>:"<|?*]*(?<![-=])>(?:\s|$))");
  return re;
}

// A shell that shows its own name and version ("bash-5.2$", "sh-5.1#").
const Regex& shell_name_prompt() {
  static const Regex& re = *new Regex(R"(^(?:ba|z|k|da|fi|c|tc)?sh-\d+(?:\.\d+)*[$#](?:\s|$))");
  return re;
}
// What an activated virtual environment puts before the prompt ("(venv) ").
const Regex& environment_prefix() {
  static const Regex& re = *new Regex(R"(^\([\w.@-]{1,40}\) (?=\S))");
  return re;
}

// Python's interactive prompt before a statement (not a bare ">>>").
constexpr std::string_view kReplPrompt = ">>> ";

// The line without a virtual environment's "(venv) " before its prompt.
std::string_view without_environment_prefix(std::string_view line) {
  if (!line.starts_with('(')) return line;
  const std::optional<Match> m = environment_prefix().find(line);
  return m ? line.substr(m->end) : line;
}

bool is_name_byte(unsigned char byte) {
  return text::is_ascii_word_byte(byte) || byte == '.' || byte == '-' || byte >= 0x80;
}

// What a typed command's tool is, and which plugin reads its output. Words
// not listed name tools whose output no plugin knows (file contents, search
// results, package lists): it comes back as it stands.
struct ToolReader {
  std::string_view word;
  std::string_view reader;
};
constexpr std::array<ToolReader, 57> kToolReaders = {{
    {"pytest", "pytest"},       {"py.test", "pytest"},        {"cargo", "rust_go"},
    {"rustc", "rust_go"},       {"go", "rust_go"},            {"make", "gcc_log"},
    {"gmake", "gcc_log"},       {"gcc", "gcc_log"},           {"g++", "gcc_log"},
    {"cc", "gcc_log"},          {"c++", "gcc_log"},           {"clang", "gcc_log"},
    {"clang++", "gcc_log"},     {"cmake", "gcc_log"},         {"ninja", "gcc_log"},
    {"ctest", "gcc_log"},       {"ld", "gcc_log"},            {"npm", "nodejs"},
    {"npx", "nodejs"},          {"yarn", "nodejs"},           {"pnpm", "nodejs"},
    {"node", "nodejs"},         {"docker", "kubernetes_docker"}, {"podman", "kubernetes_docker"},
    {"docker-compose", "kubernetes_docker"}, {"kubectl", "kubernetes_docker"}, {"terraform", "terraform"},
    {"tofu", "terraform"},      {"ansible", "ansible"},       {"ansible-playbook", "ansible"},
    {"mvn", "maven"},           {"mvnw", "maven"},            {"gradle", "android_gradle"},
    {"gradlew", "android_gradle"}, {"bazel", "bazel"},        {"bazelisk", "bazel"},
    {"dotnet", "dotnet"},       {"helm", "helm"},             {"pulumi", "pulumi"},
    {"tsc", "webpack_vite"},    {"webpack", "webpack_vite"},  {"vite", "webpack_vite"},
    {"xcodebuild", "xcode_log"}, {"ls", "ls_listing"},        {"ll", "ls_listing"},
    {"la", "ls_listing"},       {"dir", "ls_listing"},        {"java", "java_stack"},
    {"python", "python_traceback"}, {"python3", "python_traceback"}, {"php", "php_ruby"},
    {"ruby", "php_ruby"},       {"rspec", "php_ruby"},        {"bundle", "php_ruby"},
    {"journalctl", "syslog"},   {"git", ""},                  {"pip", ""},
}};
// Other commands a root prompt ("# cmd") may type: with the words above, the
// only words after "# " that open a command rather than a comment.
constexpr std::array<std::string_view, 133> kShellWords = {
    "cat",     "sed",     "grep",    "egrep",   "rg",        "find",       "head",           "tail",
    "less",    "awk",     "cut",     "sort",    "uniq",      "wc",         "echo",           "printf",
    "cd",      "pwd",     "mkdir",   "rm",      "cp",        "mv",         "chmod",          "chown",
    "curl",    "wget",    "tar",     "unzip",   "env",       "export",     "ps",             "df",
    "du",      "sudo",    "apt",     "apt-get", "systemctl", "psql",       "mysql",          "sqlite3",
    "redis-cli", "pip3",  "diff",    "tree",    "ssh",       "scp",        "rsync",          "jq",
    "openssl", "uname",   "whoami",  "which",   "lsof",      "netstat",    "ss",             "dmesg",
    "service", "bash",    "sh",      "gzip",    "gunzip",    "ansible-config", "ansible-galaxy", "ansible-inventory",
    "ansible-lint", "ansible-doc",
    // Tools an administrator runs at a root prompt ("# apt-cache policy nginx").
    "apt-cache", "dpkg",  "dpkg-query", "mariadb",  "mysqldump", "pg_dump",    "pg_restore",     "createdb",
    "mongosh", "redis-server", "nginx", "uptime",  "ip",        "ping",       "dig",            "nslookup",
    "lsblk",   "zcat",    "xargs",   "crontab",  "timedatectl", "hostnamectl", "ufw",          "iptables",
    "useradd", "usermod", "certbot", "gem",      "rustup",    "ln",         "apk",
    // Checkers, debuggers and other tools' clients, whose names are no words of prose.
    "mypy",    "shellcheck", "cppcheck", "flake8", "pylint",  "ruff",       "eslint",         "hadolint",
    "yamllint", "tflint", "clang-tidy", "valgrind", "strace",  "gdb",        "javac",          "aws",
    "gcloud",  "hg",      "svn",     "brz",      "bzr",       "fossil",     "darcs",          "cvs",
    "gh",      "glab",    "nc",      "telnet",   "traceroute", "nmap",      "vmstat",         "iostat",
    "sha256sum", "md5sum", "mongodump", "redis-benchmark",
};

// The typed command of a prompt line: what follows the prompt.
std::string_view typed_command(std::string_view line, PromptStyle style) {
  line = without_environment_prefix(line);
  std::optional<Match> m;
  switch (style) {
    case PromptStyle::kNone:
      return {};
    case PromptStyle::kDollar:
    case PromptStyle::kHash:
    case PromptStyle::kPercent:
      return text::trim(line.substr(1));
    case PromptStyle::kRepl:
      return text::trim(line.substr(kReplPrompt.size()));
    case PromptStyle::kShellName:
      m = shell_name_prompt().find(line);
      break;
    case PromptStyle::kUserHost:
      m = user_host_prompt().find(line);
      break;
    case PromptStyle::kHome:
      m = line.starts_with('/') ? directory_prompt().find(line) : home_prompt().find(line);
      break;
    case PromptStyle::kDrive:
      m = drive_prompt().find(line);
      break;
  }
  return m ? text::trim(line.substr(m->end)) : std::string_view();
}

// The program a command runs, as typed: its first word after variable
// assignments and wrappers ("sudo", "time", "cd dir &&"), with its directory.
std::string_view program_as_typed(std::string_view command) {
  std::string_view rest = text::trim(command);
  for (int guard = 0; guard < 8 && !rest.empty(); ++guard) {
    const std::size_t space = rest.find(' ');
    const std::string_view head = rest.substr(0, space);
    const std::string_view tail = space == std::string_view::npos ? std::string_view() : text::trim(rest.substr(space));
    const bool assignment = head.find('=') != std::string_view::npos && !head.starts_with('-');
    if (head == "cd" || head == "pushd") {
      const std::size_t next = rest.find("&&");
      if (next == std::string_view::npos) break;
      rest = text::trim(rest.substr(next + 2));
      continue;
    }
    if (assignment || head == "sudo" || head == "time" || head == "nohup" || head == "exec" || head == "command") {
      rest = tail;
      continue;
    }
    break;
  }
  return first_word(rest);
}

// The tool word of a command: the program it runs without a directory
// ("./gradlew" is "gradlew"), in small letters.
std::string tool_word(std::string_view command) {
  std::string_view word = program_as_typed(command);
  if (const std::size_t slash = word.rfind('/'); slash != std::string_view::npos) word = word.substr(slash + 1);
  std::string lowered = text::to_ascii_lower(word);
  // "python -m pytest" runs pytest.
  if ((lowered.starts_with("python")) && command.find("-m pytest") != std::string_view::npos) return "pytest";
  return lowered;
}

// A program run by its path: "./configure", "../bin/run", "~/bin/deploy", or
// one under a bin, sbin or init.d directory ("/usr/sbin/nginx"). A comment
// naming a file ("# /etc/fstab: static file system information") is none: the
// word holds only the bytes of names, and an absolute path must pass through
// a directory of programs.
bool is_program_path(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == word.size()) return false;
  for (char c : word) {
    if (c != '/' && !is_name_byte(static_cast<unsigned char>(c))) return false;
  }
  if (word.starts_with("./") || word.starts_with("../") || word.starts_with("~/")) return true;
  if (!word.starts_with('/')) return false;
  const std::string_view directory = word.substr(0, slash + 1);
  return directory.ends_with("/bin/") || directory.ends_with("/sbin/") || directory.ends_with("/init.d/");
}

// Words of prose that no command line of an administrator's tool holds as a
// bare word: a line after "# " that holds one is a comment.
constexpr std::array<std::string_view, 34> kProseWords = {
    "the",  "a",    "an",   "and",  "or",   "of",    "to",   "for",   "is",  "are",  "was",  "this",
    "that", "if",   "it",   "with", "not",  "be",    "we",   "you",   "see", "here", "then", "from",
    "when", "so",   "as",   "by",   "at",   "only",  "use",  "these", "our", "your",
};

// Whether the text after "# " reads as a sentence rather than a command: a
// bare word of it is capitalised or a word of prose ("# Set this to 1 to
// enable fstrim", "# make sure the cache is warm").
bool reads_as_prose(std::string_view command) {
  const std::vector<std::string_view> words = text::split_whitespace(command);
  return std::any_of(words.begin(), words.end(), [](std::string_view word) {
    if (word.starts_with('-')) return false;
    return text::is_ascii_upper(word.front()) ||
           std::find(kProseWords.begin(), kProseWords.end(), word) != kProseWords.end();
  });
}

// Whether the text after "# " has the shape of a typed command though its
// program is no word this parser knows ("# hugo build", "# ./configure
// --prefix=/opt"): a program named in small letters or by its path, a few
// words, none a word of prose or a capitalised one, and no sentence or
// block ending (".", ":", ";", "{"). Comments of scripts and configuration
// files fail one of these.
bool has_command_shape(std::string_view command) {
  constexpr std::size_t kMaxWords = 8;
  constexpr std::size_t kMaxProgramLength = 32;
  const std::vector<std::string_view> words = text::split_whitespace(command);
  if (words.empty() || words.size() > kMaxWords) return false;
  constexpr std::string_view kEndings = ".:;,!?{}()[]";
  if (kEndings.find(command.back()) != std::string_view::npos) return false;
  const std::string_view program = program_as_typed(command);
  if (program.empty() || program.size() > kMaxProgramLength) return false;
  if (!is_program_path(program)) {
    if (!text::is_ascii_lower(program.front())) return false;
    for (char c : program) {
      if (!(text::is_ascii_lower(c) || text::is_ascii_digit(c) || c == '-' || c == '_' || c == '.' || c == '+')) {
        return false;
      }
    }
  }
  return !reads_as_prose(command);
}

bool is_command_word(std::string_view word) {
  for (const ToolReader& entry : kToolReaders) {
    if (entry.word == word) return true;
  }
  for (const CommandWord& entry : kCommandWords) {
    if (entry.word == word) return true;
  }
  return std::find(kShellWords.begin(), kShellWords.end(), word) != kShellWords.end();
}

// Whether a "# " line heading a text goes on in a block of comments (the
// file's header, "# -----", "#"): the next line is a comment, not the
// output of a command nor the next command typed.
bool opens_comment_block(std::string_view next) {
  if (!next.starts_with('#')) return false;
  if (!next.starts_with("# ") || next.starts_with("#  ")) return true;
  const std::string_view command = text::trim(next.substr(1));
  return !is_command_word(tool_word(command)) || reads_as_prose(command);
}

// Commands that print a file, or a part or a reformatting of one.
constexpr std::array<std::string_view, 14> kFilePrinters = {
    "cat", "head", "tail", "less", "more", "bat", "jq", "yq", "xmllint", "sed", "awk", "tac", "nl", "column",
};

bool prints_file(std::string_view command) {
  const std::string word = tool_word(command);
  return std::find(kFilePrinters.begin(), kFilePrinters.end(), word) != kFilePrinters.end();
}

// The lines by which CI runners open and close the sections of a job.
bool is_ci_section_marker(std::string_view line) {
  return line.starts_with("section_start:") || line.starts_with("section_end:") || line.starts_with("##[group]") ||
         line.starts_with("##[endgroup]");
}

// The first line of a CI job's log, whose script's commands the runner echoes
// as prompts: the job is one run, which its own reader reads whole.
bool opens_ci_job(std::string_view line) {
  return opens_gitlab_job(line) || line.starts_with("Current runner version") || line.starts_with("Started by ") ||
         line.starts_with("travis_fold:") || line.starts_with("~~~ ");
}

// Output of the commands whose kind thins it (progress, extraction and copy
// lines become counts, sensitive environment values are cut).
bool thins_output(ShellCommandKind kind) {
  return kind == ShellCommandKind::kEnvironment || kind == ShellCommandKind::kRobocopy ||
         kind == ShellCommandKind::kDownload || kind == ShellCommandKind::kArchive;
}

class SessionParser {
 public:
  void feed(std::string_view line, bool had_lf);
  std::vector<std::string> finish();
  // The output of one command of kind `kind`, fed line by line without
  // looking for prompts in it.
  void start_output(ShellCommandKind kind) { kind_ = kind; }
  void feed_output(std::string_view line, bool had_lf) {
    std::string cleaned;
    std::string_view clean = line;
    if (line.find('\x1B') != std::string_view::npos) {
      cleaned = text::remove_escape_sequences(line);
      clean = cleaned;
    }
    handle_output(line, clean, had_lf, kind_);
  }

 private:
  void keep(std::string_view text, bool had_lf) {
    current_ += text;
    if (had_lf) current_.push_back('\n');
  }
  void flush_counters();
  void flush_empty_prompts();
  void close_block() {
    if (!current_.empty()) blocks_.push_back(std::exchange(current_, {}));
  }
  void handle_output(std::string_view line, std::string_view clean, bool had_lf, ShellCommandKind kind);
  void handle_environment(std::string_view line, std::string_view clean, bool had_lf);

  std::vector<std::string> blocks_;
  std::string current_;
  ShellCommandKind kind_ = ShellCommandKind::kOther;
  std::int32_t empty_prompts_ = 0;
  std::string last_empty_prompt_;
  std::uint32_t skipped_file_lines_ = 0;
  std::uint32_t progress_updates_ = 0;
  std::uint32_t extracted_files_ = 0;
};

void SessionParser::flush_counters() {
  auto out = std::back_inserter(current_);
  if (skipped_file_lines_ > 0) fmt::format_to(out, "  [... skipped {} file lines ...]\n", skipped_file_lines_);
  if (progress_updates_ > 0) fmt::format_to(out, "  [... compressed {} progress bar updates ...]\n", progress_updates_);
  if (extracted_files_ > 0) fmt::format_to(out, "  [... extracted {} files ...]\n", extracted_files_);
  skipped_file_lines_ = progress_updates_ = extracted_files_ = 0;
}

void SessionParser::flush_empty_prompts() {
  if (empty_prompts_ == 1) {
    current_ += last_empty_prompt_;
    current_.push_back('\n');
  } else if (empty_prompts_ > 1) {
    fmt::format_to(std::back_inserter(current_), "{} [{} empty prompts skipped]\n", last_empty_prompt_,
                   empty_prompts_);
  }
  empty_prompts_ = 0;
}

void SessionParser::feed(std::string_view line, bool had_lf) {
  std::string cleaned;
  std::string_view clean = line;
  if (line.find('\x1B') != std::string_view::npos) {
    cleaned = text::remove_escape_sequences(line);
    clean = cleaned;
  }

  std::optional<Match> prompt = unix_prompt().find(clean);
  if (!prompt) prompt = powershell_prompt().find(clean);
  if (!prompt) prompt = command_prompt().find(clean);
  if (prompt) {
    flush_counters();
    std::string command(clean.substr(0, prompt->start));
    command += clean.substr(prompt->end);
    const std::string_view typed = text::trim(command);
    if (typed.empty()) {
      ++empty_prompts_;
      last_empty_prompt_.assign(line);
      return;
    }
    flush_empty_prompts();
    close_block();
    keep(line, had_lf);
    kind_ = parse_command_type(typed);
    return;
  }

  flush_empty_prompts();
  if (clean.starts_with(" Volume in drive") || clean.starts_with(" Volume Serial Number")) return;
  if (is_directory_summary(clean)) {
    // The "N File(s)" and "N Dir(s)" totals belong to listings and copies only.
    if (kind_ == ShellCommandKind::kListing || kind_ == ShellCommandKind::kRobocopy) {
      handle_output(line, clean, had_lf, kind_);
    }
    return;
  }
  handle_output(line, clean, had_lf, kind_);
}

void SessionParser::handle_environment(std::string_view line, std::string_view clean, bool had_lf) {
  const std::optional<Captures> caps = environment_line().captures(clean);
  if (!caps) {
    handle_output(line, clean, had_lf, ShellCommandKind::kOther);
    return;
  }
  const std::string_view name = caps->str(1);
  const std::string_view value = caps->str(2);
  const std::string lowered = text::to_ascii_lower(name);
  const bool sensitive = sensitive_name_words().contains_any(lowered);
  bool keep_line = value.empty() || (!sensitive && value.size() <= kMaxPlainEnvValue);
  if (!keep_line && value.size() > kMinPathEnvValue && !secret_name_words().contains_any(lowered)) {
    keep_line = value.starts_with('/') || value.find(":\\") != std::string_view::npos;
  }
  if (keep_line) {
    keep(line, had_lf);
  } else {
    keep(fmt::format("{}={}[REDACTED]", name, first_chars(value, kKeptEnvValueChars)), had_lf);
  }
}

void SessionParser::handle_output(std::string_view line, std::string_view clean, bool had_lf,
                                  ShellCommandKind kind) {
  switch (kind) {
    case ShellCommandKind::kEnvironment:
      handle_environment(line, clean, had_lf);
      return;
    case ShellCommandKind::kListing:
    case ShellCommandKind::kProcessList:
    case ShellCommandKind::kDiskUsage:
      keep(collapse_space_runs(clean), had_lf);
      return;
    case ShellCommandKind::kRobocopy:
      if (copy_progress().is_match(clean)) {
        ++skipped_file_lines_;
        return;
      }
      break;
    case ShellCommandKind::kDownload:
      if (transfer_progress().is_match(clean)) {
        ++progress_updates_;
        return;
      }
      break;
    case ShellCommandKind::kArchive: {
      const bool extraction = extraction_line().is_match(clean) || clean.starts_with("inflating:") ||
                              clean.starts_with("x ");
      if (extraction && !extraction_problem_words().contains_any(clean)) {
        ++extracted_files_;
        return;
      }
      break;
    }
    default:
      break;
  }
  flush_counters();
  keep(line, had_lf);
}

std::vector<std::string> SessionParser::finish() {
  flush_counters();
  flush_empty_prompts();
  close_block();
  return std::move(blocks_);
}

}  // namespace

ShellCommandKind parse_command_type(std::string_view command) {
  std::string_view rest = text::trim(command);
  // Leading assignments ("CC=clang make") do not name the command.
  for (std::size_t space = rest.find(' '); space != std::string_view::npos && space > 0; space = rest.find(' ')) {
    const std::string_view head = rest.substr(0, space);
    if (head.find('=') == std::string_view::npos || head.starts_with('-')) break;
    rest = text::trim(rest.substr(space + 1));
  }
  const std::string word = text::to_ascii_lower(first_word(rest));
  for (const CommandWord& entry : kCommandWords) {
    if (entry.word == word) return entry.kind;
  }
  return ShellCommandKind::kOther;
}

std::vector<std::string> compress_shell_session_blocks(std::string_view text) {
  SessionParser parser;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const bool had_lf = lf != std::string_view::npos;
    std::string_view line = text.substr(pos, had_lf ? lf - pos : std::string_view::npos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    parser.feed(line, had_lf);
    pos = had_lf ? lf + 1 : text.size();
  }
  return parser.finish();
}

PromptStyle prompt_style(std::string_view line) {
  if (line.empty()) return PromptStyle::kNone;
  if (line.front() == '(') {
    // "(venv) user@host:~/x$ cmd": the environment's name opens no command by itself.
    const std::string_view rest = without_environment_prefix(line);
    if (rest.size() == line.size()) return PromptStyle::kNone;
    const PromptStyle style = prompt_style(rest);
    const bool shell = style == PromptStyle::kDollar || style == PromptStyle::kUserHost ||
                       style == PromptStyle::kHome || style == PromptStyle::kShellName;
    return shell ? style : PromptStyle::kNone;
  }
  if (line.starts_with(kReplPrompt)) {
    return text::is_blank(line.substr(kReplPrompt.size())) ? PromptStyle::kNone : PromptStyle::kRepl;
  }
  const auto first = static_cast<unsigned char>(line.front());
  if (first == '$' || first == '#' || first == '%') {
    // "$ make", not "$", "$ 5" or "${HOME}"; "# make", not "# a comment";
    // "% make", not "% a comment" or "% done".
    const std::string_view command = text::trim_start(line.substr(1));
    if (command.size() == line.size() - 1 || command.empty()) return PromptStyle::kNone;
    const auto c = static_cast<unsigned char>(command.front());
    if (first == '#') {
      const bool opens = is_command_word(tool_word(command)) || is_program_path(program_as_typed(command));
      return opens ? PromptStyle::kHash : PromptStyle::kNone;
    }
    if (first == '%') return is_command_word(tool_word(command)) ? PromptStyle::kPercent : PromptStyle::kNone;
    const bool opens = text::is_ascii_letter(static_cast<char>(c)) || c == '.' || c == '/' || c == '~' || c == '_';
    return opens ? PromptStyle::kDollar : PromptStyle::kNone;
  }
  if (first == '~') return home_prompt().is_match(line) ? PromptStyle::kHome : PromptStyle::kNone;
  if (first == '/') {
    // A path before " # " is as often a file list's comment: a command must follow.
    const std::optional<Match> m = directory_prompt().find(line);
    if (!m) return PromptStyle::kNone;
    const std::string_view command = text::trim(line.substr(m->end));
    const bool opens = !command.empty() && (is_command_word(tool_word(command)) ||
                                            is_program_path(program_as_typed(command)));
    return opens ? PromptStyle::kHome : PromptStyle::kNone;
  }
  const bool drive =
      line.size() > 2 && text::is_ascii_upper(static_cast<char>(first)) && line[1] == ':' && line[2] == '\\';
  if (drive || line.starts_with("PS ")) return drive_prompt().is_match(line) ? PromptStyle::kDrive : PromptStyle::kNone;
  if (line.find("sh-") < 4 && shell_name_prompt().is_match(line)) return PromptStyle::kShellName;
  // user@host: an "@" inside the first run of name bytes.
  std::size_t i = 0;
  while (i < line.size() && is_name_byte(static_cast<unsigned char>(line[i]))) ++i;
  const bool user_host = i > 0 && i < line.size() && line[i] == '@' && user_host_prompt().is_match(line);
  return user_host ? PromptStyle::kUserHost : PromptStyle::kNone;
}

std::string_view command_reader(std::string_view command) {
  const std::string word = tool_word(command);
  if (word == "git") {
    // A diff is a diff's reader's; other git output comes back as it stands.
    const std::string_view rest = text::trim(command.substr(command.find("git") + 3));
    const std::string_view sub = first_word(rest);
    return sub == "diff" || sub == "show" ? std::string_view("git_diff") : std::string_view();
  }
  for (const ToolReader& entry : kToolReaders) {
    if (entry.word == word) return entry.reader;
  }
  return {};
}

std::optional<std::vector<TranscriptStep>> split_shell_transcript(std::string_view text) {
  // The style of the first prompt: only lines of that style open commands
  // (in a "$ " transcript, "# make sure ..." is a line of a file printed).
  PromptStyle style = PromptStyle::kNone;
  std::vector<TranscriptStep> steps;
  // Each step's output is the run of lines between its prompt and the next:
  // kept as extents of `text` and copied only once the text is found to be
  // a transcript, so that a large input that is none is never copied.
  struct Extent {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  std::vector<Extent> outputs;
  const auto add_output = [&](std::size_t begin, std::size_t end) {
    if (steps.empty()) {
      steps.emplace_back();
      outputs.push_back(Extent{begin, begin});
    }
    outputs.back().end = end;
  };
  std::size_t commands = 0;
  // Commands opened by a prompt of a known program or a shell's own prompt,
  // and for "# " prompts not worded as a sentence: a transcript needs one,
  // whatever "# " lines of a command's shape it holds. A configuration file
  // whose comments open with "Set" or "cd" is none.
  std::size_t known_commands = 0;
  // Whether the current step's output holds a "# " line read as a comment:
  // it prints a commented text (a script, a configuration), whose other
  // comments are no prompts either.
  bool commented = false;
  bool leading = false;  // text before the first prompt
  bool fenced = false;   // a Markdown code fence: a document quoting commands
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view raw = text.substr(pos, end - pos);
    const std::size_t begin = pos;
    pos = end;
    std::string_view line = raw;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string cleaned;
    std::string_view clean = line;
    if (line.find('\x1B') != std::string_view::npos) {
      cleaned = text::remove_escape_sequences(line);
      clean = cleaned;
    }
    PromptStyle here = prompt_style(clean);
    // A root session runs programs no list names ("# hugo build",
    // "# pg_ctlcluster 15 main start"). A "# " line of a command's shape opens
    // one as the text's first line, or after a command that printed no
    // commented text.
    bool known = here != PromptStyle::kNone;
    if (!known && clean.starts_with("# ")) {
      const bool may_open = style == PromptStyle::kNone
                                ? !leading
                                : style == PromptStyle::kHash && !steps.empty() && !steps.back().command.empty() &&
                                      !steps.back().prints_file && !commented;
      if (may_open && has_command_shape(text::trim(clean.substr(1))) &&
          (style != PromptStyle::kNone || !opens_comment_block(first_filled_line(text.substr(pos))))) {
        here = PromptStyle::kHash;
      }
    }
    fenced = fenced || clean.starts_with("```");
    if (style == PromptStyle::kNone) {
      // Before the first prompt: a banner, or the end of an output whose
      // command line was cut off. It stays a step of its own, read alone.
      // After other text, "# ", "% " and ">>> " open comments and doctests
      // of code or prose as often as commands: only a shell's own prompt
      // opens the transcript there.
      const bool weak = here == PromptStyle::kHash || here == PromptStyle::kPercent || here == PromptStyle::kRepl;
      style = leading && weak ? PromptStyle::kNone : here;
      if (style == PromptStyle::kNone) {
        if (is_ci_section_marker(clean) || opens_ci_job(clean)) return std::nullopt;
        leading = leading || !text::is_blank(line);
        add_output(begin, end);
        continue;
      }
    }
    const bool opens = here == style || (style == PromptStyle::kDollar && here == PromptStyle::kUserHost) ||
                       (style == PromptStyle::kUserHost && here == PromptStyle::kDollar);
    if (opens) {
      TranscriptStep& step = steps.emplace_back();
      outputs.push_back(Extent{end, end});
      step.command.assign(raw);
      step.reader = command_reader(typed_command(clean, here));
      step.prints_file = prints_file(typed_command(clean, here));
      ++commands;
      // A commented-out setting ("#    set in4_min 12.0") is indented after its "#".
      const bool sentence = here == PromptStyle::kHash &&
                            (clean.starts_with("#  ") || reads_as_prose(typed_command(clean, here)));
      known_commands += known && !sentence ? 1 : 0;
      commented = false;
      continue;
    }
    commented = commented || clean.starts_with('#');
    // A CI job's log echoes each command of its script as a prompt: the
    // job is one run, which its own reader reads whole.
    if (is_ci_section_marker(clean) || clean.starts_with("travis_fold:")) return std::nullopt;
    add_output(begin, end);
  }
  if (commands < 2 || known_commands == 0) return std::nullopt;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].output.assign(text.substr(outputs[i].begin, outputs[i].end - outputs[i].begin));
  }
  // A document that shows commands in its code blocks is read as a document;
  // text with command lines but no output after any is no session after it.
  if (leading && fenced) return std::nullopt;
  if (leading && std::none_of(steps.begin(), steps.end(), [](const TranscriptStep& step) {
        return !step.command.empty() && !text::is_blank(step.output);
      })) {
    return std::nullopt;
  }
  // Commands that thin their own output (downloads, archives, copies,
  // environments) and that no tool plugin reads.
  for (TranscriptStep& step : steps) {
    if (!step.reader.empty() || step.command.empty() || step.output.empty()) continue;
    std::string_view command = step.command;
    if (command.ends_with('\n')) command.remove_suffix(1);
    const ShellCommandKind kind = parse_command_type(typed_command(text::remove_escape_sequences(command), prompt_style(text::remove_escape_sequences(command))));
    if (!thins_output(kind)) continue;
    SessionParser parser;
    parser.start_output(kind);
    std::size_t at = 0;
    const std::string_view output = step.output;
    while (at < output.size()) {
      const std::size_t lf = output.find('\n', at);
      const bool had_lf = lf != std::string_view::npos;
      std::string_view line = output.substr(at, had_lf ? lf - at : std::string_view::npos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      parser.feed_output(line, had_lf);
      at = had_lf ? lf + 1 : output.size();
    }
    std::string thinned;
    for (const std::string& block : parser.finish()) thinned += block;
    step.output = std::move(thinned);
  }
  return steps;
}

}  // namespace brevitron
