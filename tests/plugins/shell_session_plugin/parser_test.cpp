/*
 * Pins down the parsing functions behind the shell session plugin, from single lines up to whole
 * texts. Small tables check what kind of command a line holds, which prompt style opens it and
 * which reader suits its output. Two larger tables then run full sessions, once through
 * split_shell_transcript(), which pairs commands with outputs, and once through
 * compress_shell_session_blocks(), which returns shortened text per prompt. A last test feeds in
 * oversized and binary input. The functions take text and return values, so rows and tests do not
 * depend on each other's order.
 */
#include "plugins/shell_session_plugin/parser.hpp"

#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

// The kind comes from the first word that is not a leading NAME=value assignment, compared without
// regard to case. "A=1 B=2 ls -l" skips two assignments and is a listing, while "-x=1" is no
// assignment, so the ls after it is not reached and the result is kOther.
TEST(ShellSessionParserTest, CommandKinds) {
  struct Case {
    std::string_view command;
    ShellCommandKind want;
  };
  // Whole words count: "lsof" is not taken for "ls", and a tab ends a word as a space does, as in
  // "du\t-sh .". An assignment with no command behind it, or an empty command, gives kOther.
  const Case cases[] = {
      {"ls -la /tmp", ShellCommandKind::kListing},
      {"  DIR C:\\Users", ShellCommandKind::kListing},
      {"A=1 B=2 ls -l", ShellCommandKind::kListing},
      {"-x=1 ls", ShellCommandKind::kOther},
      {"NAME=value", ShellCommandKind::kOther},
      {"env", ShellCommandKind::kEnvironment},
      {"export PATH=/bin", ShellCommandKind::kEnvironment},
      {"robocopy src dst /E", ShellCommandKind::kRobocopy},
      {"curl -O https://example.com/f.tgz", ShellCommandKind::kDownload},
      {"Wget x", ShellCommandKind::kDownload},
      {"xcopy a b", ShellCommandKind::kXcopy},
      {"tree", ShellCommandKind::kTree},
      {"Get-Process", ShellCommandKind::kProcessList},
      {"ps aux", ShellCommandKind::kProcessList},
      {"top -b", ShellCommandKind::kTop},
      {"find . -name x", ShellCommandKind::kFind},
      {"tar xzvf a.tgz", ShellCommandKind::kArchive},
      {"unzip a.zip", ShellCommandKind::kArchive},
      {"df -h", ShellCommandKind::kDiskUsage},
      {"du\t-sh .", ShellCommandKind::kDiskUsage},
      {"lsof", ShellCommandKind::kOther},
      {"", ShellCommandKind::kOther},
  };
  for (const Case& c : cases) {
    // An enum mismatch alone would not tell which row failed, so the trace adds the command to the
    // failure message.
    SCOPED_TRACE(std::string(c.command));
    EXPECT_EQ(parse_command_type(c.command), c.want);
  }
}

// The sign alone does not make a prompt: what follows has to look like a command. "$ pytest -q" is
// kDollar but "$ 5 apples" is kNone, and "# uptime" is kHash but "# Subtest: adds" is kNone.
// Loosening this would turn comments, prices and progress headers into commands.
TEST(ShellSessionParserTest, PromptStyles) {
  struct Case {
    std::string_view line;
    // kNone means the line is ordinary output; the other values also tell the transcript splitter
    // which later lines may belong to the same session.
    PromptStyle want;
  };
  // A bracketed environment name in front is looked past, so "(venv) dev@h:~/x$ pytest -q" is
  // still kUserHost, while "(see below) the output" has no prompt behind its brackets.
  // "${HOME}/bin" fails for want of a space after the sign, and ">>> " fails because nothing is
  // typed after it.
  const Case cases[] = {
      {"$ pytest -q", PromptStyle::kDollar},
      {"$ ./gradlew build", PromptStyle::kDollar},
      {"$ 5 apples", PromptStyle::kNone},
      {"${HOME}/bin", PromptStyle::kNone},
      {"# git log --oneline -3", PromptStyle::kHash},
      {"# sudo make install", PromptStyle::kHash},
      {"# ansible-config init --disabled", PromptStyle::kHash},
      // What an administrator types at a root prompt.
      {"# apt-cache policy sqlite3", PromptStyle::kHash},
      {"# dpkg -l nginx", PromptStyle::kHash},
      {"# mariadb -t shop -e 'DESCRIBE payments'", PromptStyle::kHash},
      {"# uptime", PromptStyle::kHash},
      {"# mypy pyapp/typed.py 2>&1", PromptStyle::kHash},
      {"# shellcheck run.sh", PromptStyle::kHash},
      {"# cppcheck --enable=all src", PromptStyle::kHash},
      {"# (boolean) Force colour", PromptStyle::kNone},
      {"# These warnings can be silenced", PromptStyle::kNone},
      {"# Subtest: adds", PromptStyle::kNone},
      {"dev@box:~/proj$ cargo test", PromptStyle::kUserHost},
      {"root@web1:/srv# ls", PromptStyle::kUserHost},
      {"~/src$ make", PromptStyle::kHome},
      {"PS C:\\Users\\me> dir", PromptStyle::kDrive},
      {"C:\\src\\a.cpp(3): error C2065", PromptStyle::kNone},
      {"user@example.com wrote:", PromptStyle::kNone},
      // Prompts of other shapes.
      {"(venv) dev@h:~/x$ pytest -q", PromptStyle::kUserHost},
      {"(base) ~/src$ make", PromptStyle::kHome},
      {"(see below) the output", PromptStyle::kNone},
      {"dev@box ~> git status", PromptStyle::kUserHost},
      {"PS C:\\work> git status", PromptStyle::kDrive},
      {"bash-5.2$ make", PromptStyle::kShellName},
      {"sh-5.1# ls -la", PromptStyle::kShellName},
      {"% git status", PromptStyle::kPercent},
      {"% done", PromptStyle::kNone},
      {"%   Total    % Received", PromptStyle::kNone},
      {">>> import json", PromptStyle::kRepl},
      {">>> ", PromptStyle::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(prompt_style(c.line), c.want);
  }
}

// The reader is the name of whatever should handle a command's output, found by looking through
// wrappers to the program that does the work. "cd build && make" and "CC=clang make -j4" both lead
// to gcc_log, sudo is passed over before docker, and "python3 -m pytest -x" is read as pytest, not
// as a Python script.
TEST(ShellSessionParserTest, CommandReaders) {
  struct Case {
    std::string_view command;
    // An empty name means that no special reader applies to the output.
    std::string_view want;
  };
  // Subcommands and full program names matter: "git diff HEAD~1" has a reader but "git log
  // --oneline -3" has none, and "ansible-config" must not pass for "ansible". Commands that merely
  // print part of a file, such as "cat Cargo.toml", get none either, whatever tool the file
  // belongs to.
  const Case cases[] = {
      {"pytest -q tests/", "pytest"},
      {"python3 -m pytest -x", "pytest"},
      {"python3 manage.py migrate", "python_traceback"},
      {"cargo test --all", "rust_go"},
      {"go test ./...", "rust_go"},
      {"CC=clang make -j4", "gcc_log"},
      {"cd build && make", "gcc_log"},
      {"sudo docker push registry.example.test/app:1", "kubernetes_docker"},
      {"kubectl get pods -n ingest", "kubernetes_docker"},
      {"terraform plan", "terraform"},
      {"ANSIBLE_STDOUT_CALLBACK=minimal ansible localhost -m setup", "ansible"},
      {"ansible-playbook site.yml", "ansible"},
      {"./gradlew build", "android_gradle"},
      {"git diff HEAD~1", "git_diff"},
      {"git log --oneline -3", ""},
      {"ansible-config init --disabled", ""},
      {"grep -n 'def quote' -A 9 shop/pricing.py", ""},
      {"sed -n '30,40p' src/main.rs", ""},
      {"cat Cargo.toml", ""},
      {"pip list", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command));
    EXPECT_EQ(command_reader(c.command), c.want);
  }
}

// Splits a whole text into steps, or refuses it when it is no transcript. Except in
// ThinnedDownload, the expected commands and outputs joined in order give back the input byte for
// byte, line breaks and blank lines included. A new row should keep that property unless it tests
// thinning, since a lost byte here is lost session text.
TEST(ShellSessionParserTest, TranscriptSteps) {
  struct Step {
    // Holds the full prompt line with its line break, not just the typed command. It is empty for
    // a step made of text that stands before the first prompt.
    std::string_view command;
    // Empty when the next prompt follows directly, as after "# pg_ctlcluster 15 main start".
    std::string_view output;
    std::string_view reader;
  };
  struct Case {
    const char* name;
    std::string_view text;
    // Since an empty list stands for a refusal, a row cannot ask for a transcript with zero steps.
    std::vector<Step> want;  // empty: no transcript
  };
  // Refusals matter as much as splits. One command is not enough for a transcript, and two or more
  // still fail when the text around them shows a CI job, source code or a fenced document:
  // DoctestInCode has two ">>> " lines and is refused, PythonPrompt has two and is split. In
  // ThinnedDownload the single curl meter row and the two "x a/" lines become count lines, so
  // thinning takes place inside the splitter.
  const Case cases[] = {
      {"DollarWithBlankLines",
       "$ pytest -q\n1 passed in 0.01s\n\n$ git log --oneline -1\nabc123 Fix\n",
       {{"$ pytest -q\n", "1 passed in 0.01s\n\n", "pytest"}, {"$ git log --oneline -1\n", "abc123 Fix\n", ""}}},
      // A comment printed by a command is no prompt of a "# " transcript.
      {"HashWithoutBlankLines",
       "# cat run.sh\n# build it first\nmake\n# make\ncc -c a.c\n",
       {{"# cat run.sh\n", "# build it first\nmake\n", ""}, {"# make\n", "cc -c a.c\n", "gcc_log"}}},
      // A root prompt opened by an administrator's tool: every later command
      // stands apart, none read as a line of the one before.
      // A root session opened by a checker: every later command opens a step,
      // and the test run's output goes to its own reader alone.
      {"HashOpenedByChecker",
       "# mypy pyapp/typed.py\npyapp/typed.py:3: error: Incompatible return value type  [return-value]\n"
       "# shellcheck run.sh\n\nIn run.sh line 2:\n# git log --oneline -1\n4daac36 Bump version\n"
       "# pytest -q tests\n1 error in 0.20s\n",
       {{"# mypy pyapp/typed.py\n", "pyapp/typed.py:3: error: Incompatible return value type  [return-value]\n", ""},
        {"# shellcheck run.sh\n", "\nIn run.sh line 2:\n", ""},
        {"# git log --oneline -1\n", "4daac36 Bump version\n", ""},
        {"# pytest -q tests\n", "1 error in 0.20s\n", "pytest"}}},
      {"HashOpenedByAdminTool",
       "# apt-cache policy sqlite3\nsqlite3:\n  Installed: 3.40.1-2\n# uptime\n 17:37:20 up 7:23\n"
       "# pytest -q\n1 passed in 0.01s\n",
       {{"# apt-cache policy sqlite3\n", "sqlite3:\n  Installed: 3.40.1-2\n", ""},
        {"# uptime\n", " 17:37:20 up 7:23\n", ""},
        {"# pytest -q\n", "1 passed in 0.01s\n", "pytest"}}},
      // A root session runs programs no list names: a "# " line of a
      // command's shape opens a step as the text's first line or after a
      // command that printed no commented text, once a known command
      // confirms the session.
      {"HashOpenedByUnlistedProgram",
       "# hugo build\nStart building sites\nTotal in 412 ms\n# make\ncc -c a.c\n"
       "# pg_ctlcluster 15 main start\n# journalctl -u nginx\n-- No entries --\n",
       {{"# hugo build\n", "Start building sites\nTotal in 412 ms\n", ""},
        {"# make\n", "cc -c a.c\n", "gcc_log"},
        {"# pg_ctlcluster 15 main start\n", "", ""},
        {"# journalctl -u nginx\n", "-- No entries --\n", "syslog"}}},
      {"HashOpenedByProgramPath",
       "# ./configure --prefix=/opt\nchecking for gcc... gcc\n# /usr/sbin/nginx -t\nsyntax is ok\n"
       "# systemctl status nginx\nActive: failed\n",
       {{"# ./configure --prefix=/opt\n", "checking for gcc... gcc\n", ""},
        {"# /usr/sbin/nginx -t\n", "syntax is ok\n", ""},
        {"# systemctl status nginx\n", "Active: failed\n", ""}}},
      // Comments of a printed file and a redis section header stay output.
      {"CommentsUnderACommandStayOutput",
       "# cat /etc/nginx/nginx.conf\n# main settings\nuser www-data;\n# serve static files\n"
       "# redis-cli INFO server\n# Server\nredis_version:7.0.15\n# Clients\nconnected_clients:1\n",
       {{"# cat /etc/nginx/nginx.conf\n", "# main settings\nuser www-data;\n# serve static files\n", ""},
        {"# redis-cli INFO server\n", "# Server\nredis_version:7.0.15\n# Clients\nconnected_clients:1\n", ""}}},
      // A container's busybox shell shows its working directory before the sign.
      {"DirectoryPrompt",
       "/ # apk add curl\nOK: 12 MiB in 20 packages\n/ # ls /app\nmain.go\n/app # go test ./...\nok  \tapp\t0.01s\n",
       {{"/ # apk add curl\n", "OK: 12 MiB in 20 packages\n", ""},
        {"/ # ls /app\n", "main.go\n", "ls_listing"},
        {"/app # go test ./...\n", "ok  \tapp\t0.01s\n", "rust_go"}}},
      {"PathsWithCommentsAreNoPrompts", "/usr/local/bin # added by the installer\n/opt/tools/bin # site tools\n", {}},
      // A configuration file's header and commented-out settings open no session.
      {"ConfigHeaderIsNoPrompt",
       "# e2scrub configuration file\n\n# Uncomment to enable periodic runs\n# periodic_e2scrub=1\n"
       "# Set this to 1 to enable fstrim for everyone.\n# fstrim=0\n",
       {}},
      {"CommentedOutSettingsConfirmNothing",
       "# libsensors configuration file\nchip \"lm78-*\"\n#    set in4_min 12.0 * 0.90\n"
       "#    set in4_max 12.0 * 1.10\n",
       {}},
      // Only prompts of the first one's kind open commands.
      {"OnlyTheFirstPromptsStyle",
       "me@box:~$ cat notes.md\n# make sure\n$ not a prompt here? yes it is\nme@box:~$ ls\na\n",
       {{"me@box:~$ cat notes.md\n", "# make sure\n", ""},
        {"$ not a prompt here? yes it is\n", "", ""},
        {"me@box:~$ ls\n", "a\n", "ls_listing"}}},
      // Each output is its lines as they came: carriage returns kept, and the
      // last one without the line break the input does not end with.
      {"CrLfAndNoFinalLineBreak", "$ ls\r\na\r\n$ ls -a\r\n.\r\n..",
       {{"$ ls\r\n", "a\r\n", "ls_listing"}, {"$ ls -a\r\n", ".\r\n..", "ls_listing"}}},
      {"LeadingBlankLinesKept", "\n$ ls\na\n$ ls -a\n.\n",
       {{"", "\n", ""}, {"$ ls\n", "a\n", "ls_listing"}, {"$ ls -a\n", ".\n", "ls_listing"}}},
      {"OneCommandIsNoTranscript", "$ git log --oneline -2\nabc Fix\ndef Start\n", {}},
      // A CI job echoes its script's commands: it is one run, read whole.
      {"CiJobBanner", "Running with gitlab-runner 16.9.1\n$ npm ci\n$ npm test\n", {}},
      {"JenkinsJob", "Started by user admin\n$ make\nok\n$ make test\nok\n", {}},
      {"BuildkiteJob", "~~~ Preparing working directory\n$ cd shop\n~~~ Running commands\n$ make\n", {}},
      {"CommentsInCode", "import os\n\n# find the files\nx = 1\n# set the mode\ny = 2\n", {}},
      {"DoctestInCode", "def f():\n    \"\"\"\n>>> f()\n1\n>>> f() + 1\n2\n\"\"\"\n", {}},
      // A banner, or the end of an output whose command line was cut off,
      // before the first prompt: a step of its own, every command after it.
      {"BannerBeforeTheFirstPrompt",
       "Script started on 2026-12-17 09:32:28+00:00\nroot@host:/srv# make\ncc -c a.c\nroot@host:/srv# ls\na.o\n",
       {{"", "Script started on 2026-12-17 09:32:28+00:00\n", ""},
        {"root@host:/srv# make\n", "cc -c a.c\n", "gcc_log"},
        {"root@host:/srv# ls\n", "a.o\n", "ls_listing"}}},
      {"OutputWhoseCommandWasCut",
       "abc123 Fix the parser\ndef456 Start\n\n$ pytest -q\n1 passed in 0.01s\n$ git status -s\n M a.py\n",
       {{"", "abc123 Fix the parser\ndef456 Start\n\n", ""},
        {"$ pytest -q\n", "1 passed in 0.01s\n", "pytest"},
        {"$ git status -s\n", " M a.py\n", ""}}},
      // A document that quotes commands in its code blocks is no transcript.
      {"DocumentQuotingCommands", "# Install\n\n```\n$ pip install x\n$ x --help\n```\n", {}},
      {"VirtualEnvironmentComesAndGoes",
       "(venv) dev@h:~/x$ pytest -q\n1 passed in 0.01s\ndev@h:~/x$ ls\na.py\n",
       {{"(venv) dev@h:~/x$ pytest -q\n", "1 passed in 0.01s\n", "pytest"}, {"dev@h:~/x$ ls\n", "a.py\n", "ls_listing"}}},
      {"ZshAndVersionedShellPrompts",
       "% make\ncc -c a.c\n% pytest -q\n1 passed\nbash-5.2$ not a zsh prompt\n",
       {{"% make\n", "cc -c a.c\n", "gcc_log"}, {"% pytest -q\n", "1 passed\nbash-5.2$ not a zsh prompt\n", "pytest"}}},
      {"PythonPrompt", ">>> import json\n>>> json.loads('[1')\nTraceback (most recent call last):\n",
       {{">>> import json\n", "", ""}, {">>> json.loads('[1')\n", "Traceback (most recent call last):\n", ""}}},
      {"ThinnedDownload",
       "$ curl -O https://example.test/a.tgz\n  100  2048  100  2048    0     0  9000      0 --:--:-- --:--:--\n"
       "$ tar xzvf a.tgz\nx a/\nx a/b\n",
       {{"$ curl -O https://example.test/a.tgz\n", "  [... compressed 1 progress bar updates ...]\n", ""},
        {"$ tar xzvf a.tgz\n", "  [... extracted 2 files ...]\n", ""}}},
  };
  for (const Case& c : cases) {
    // The texts run over many lines, so rows are traced by a short name instead of their input.
    SCOPED_TRACE(c.name);
    const std::optional<std::vector<TranscriptStep>> steps = split_shell_transcript(c.text);
    // The refusal has to be handled first, because the checks below look inside the optional.
    if (c.want.empty()) {
      EXPECT_FALSE(steps.has_value());
      continue;
    }
    // Reading an empty optional through -> or * is undefined behaviour, so the test has to stop
    // here. An ASSERT leaves the whole test function, which means that later rows do not run after
    // such a failure.
    ASSERT_TRUE(steps.has_value());
    // Equal sizes keep the index valid in both vectors; with an EXPECT here, a missing step would
    // lead to a read past the end of steps.
    ASSERT_EQ(steps->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      // The index is added to the message because the trace names only the row, not the step.
      EXPECT_EQ((*steps)[i].command, c.want[i].command) << i;
      EXPECT_EQ((*steps)[i].output, c.want[i].output) << i;
      EXPECT_EQ((*steps)[i].reader, c.want[i].reader) << i;
    }
  }
}

// Each prompt opens a new block holding its own line and the output below it; text before the
// first prompt forms a block too, as "Last login: Mon" does. Unlike transcript steps, blocks are
// rewritten: the kind of command decides whether columns are squeezed, values masked or repeated
// lines replaced by a count. Rows therefore give the exact text expected after rewriting.
TEST(ShellSessionParserTest, Blocks) {
  struct Case {
    const char* name;
    // Carriage returns before line breaks are dropped on the way to the blocks, though the
    // transcript steps keep them. Colour escapes stay in the text but do not hide the prompt:
    // "\x1B[32mu@h:~$\x1B[0m ls" still counts as a listing, so "A    B" becomes "A B".
    std::string_view text;
    // One entry per block in input order, and an empty list for empty input.
    std::vector<std::string> want;
  };
  // In env output a long value keeps its first four characters: LONG has 40 and becomes
  // "0123[REDACTED]", while the 12 of SHORTNAME stay. Long paths stay too, but a telling name
  // outweighs that, so API_KEY is masked although its value is a path. An empty value gets no
  // marker. Counts stand where the replaced lines were, or at the end of the block when a prompt
  // comes next: two meter rows before "done" give "compressed 2". Five empty prompts collapse into
  // one counted line, but a single one is left alone.
  const Case cases[] = {
      {"ThreePromptsAndPreamble",
       "Last login: Mon\nuser@host:~/src$ make\nok\nuser@host:~/src$ echo hi\nhi\nuser@host:~/src$ exit\n",
       {"Last login: Mon\n", "user@host:~/src$ make\nok\n", "user@host:~/src$ echo hi\nhi\n", "user@host:~/src$ exit\n"}},
      {"EmptyPromptsCounted",
       "me@box:~$ \nme@box:~$ \nme@box:~$ \nme@box:~$ \nme@box:~$ \nme@box:~$ ls\na  b\n",
       {"me@box:~$  [5 empty prompts skipped]\n", "me@box:~$ ls\na b\n"}},
      {"SingleEmptyPromptKept", "me@box:~$ \nme@box:~$ pwd\n/home/me\n", {"me@box:~$ \n", "me@box:~$ pwd\n/home/me\n"}},
      {"EnvironmentValues",
       "u@h:~$ env\nGITHUB_TOKEN=abc\nEDITOR=vim\nSHORTNAME=123456789012\n"
       "LONG=0123456789012345678901234567890123456789\nPATHLIKE=/usr/local/bin:/usr/bin:/bin:/opt/tools/bin\n"
       "API_KEY=/not/kept/even/though/a/path\nEMPTY_SECRET=\nnot an assignment\n",
       {"u@h:~$ env\nGITHUB_TOKEN=abc[REDACTED]\nEDITOR=vim\nSHORTNAME=123456789012\nLONG=0123[REDACTED]\n"
        "PATHLIKE=/usr/local/bin:/usr/bin:/bin:/opt/tools/bin\nAPI_KEY=/not[REDACTED]\nEMPTY_SECRET=\nnot an assignment\n"}},
      {"WindowsPathValueKept", "C:\\> set\nPROGRAMFILES_DIRECTORY_LONG=C:\\Program Files\\Common Files\\Shared\n",
       {"C:\\> set\nPROGRAMFILES_DIRECTORY_LONG=C:\\Program Files\\Common Files\\Shared\n"}},
      {"ListingColumns", "u@h:~$ ls -l\ntotal 8\n-rw-r--r--   1 me  staff    12 a.txt\n",
       {"u@h:~$ ls -l\ntotal 8\n-rw-r--r-- 1 me staff 12 a.txt\n"}},
      {"DownloadProgressCounted",
       "u@h:~$ curl -O https://example.com/a.tgz\n"
       "  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current\n"
       "  0  1024    0     0    0     0      0      0 --:--:-- --:--:-- --:--:--     0\n"
       "100  1024  100  1024    0     0   5120      0 --:--:-- --:--:-- --:--:--  5120\n"
       "done\nu@h:~$ ls\n",
       {"u@h:~$ curl -O https://example.com/a.tgz\n"
        "  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current\n"
        "  [... compressed 2 progress bar updates ...]\ndone\n",
        "u@h:~$ ls\n"}},
      {"ProgressFlushedIntoClosingBlock",
       "u@h:~$ wget x\n100  1024  100  1024    0     0   5120      0 --:--:-- --:--:-- --:--:--  5120\nu@h:~$ ls\n",
       {"u@h:~$ wget x\n  [... compressed 1 progress bar updates ...]\n", "u@h:~$ ls\n"}},
      {"ArchiveExtraction",
       "u@h:~$ tar xvf a.tar\nx a/one.txt\nx a/two.txt\nx a/three: Cannot open: Permission denied\ntar: Exiting\n",
       {"u@h:~$ tar xvf a.tar\n  [... extracted 2 files ...]\nx a/three: Cannot open: Permission denied\ntar: Exiting\n"}},
      {"UnzipInflating", "u@h:~$ unzip a.zip\nArchive:  a.zip\n  inflating: a/b.txt\ninflating: a/c.txt\n",
       {"u@h:~$ unzip a.zip\nArchive:  a.zip\n  inflating: a/b.txt\n  [... extracted 1 files ...]\n"}},
      {"RobocopyFileLines",
       "C:\\src> robocopy a b\n  100%        New File                 120        a.txt\n"
       "     1 File(s) copied\n  Total    Copied\n",
       {"C:\\src> robocopy a b\n  [... skipped 1 file lines ...]\n     1 File(s) copied\n  Total    Copied\n"}},
      {"DirVolumeLinesDropped",
       "C:\\Users\\me> dir\n Volume in drive C is OS\n Volume Serial Number is 1234\n"
       "01/02/2024  10:00    <DIR>          docs\n               3 File(s)          1,024 bytes\n",
       {"C:\\Users\\me> dir\n01/02/2024 10:00 <DIR> docs\n 3 File(s) 1,024 bytes\n"}},
      {"FileCountDroppedForOtherKinds", "u@h:~$ make\n  2 Dir(s)  10 bytes free\nbuilt\n", {"u@h:~$ make\nbuilt\n"}},
      {"PowerShellPrompt", "PS C:\\Users\\me> Get-Process\nHandles  NPM(K)    PM(K)\n",
       {"PS C:\\Users\\me> Get-Process\nHandles NPM(K) PM(K)\n"}},
      {"DiffPlusLineIsAPrompt", "+added line\n+another\n", {"+added line\n", "+another\n"}},
      {"NoFinalBreakKept", "u@h:~$ echo hi\nhi", {"u@h:~$ echo hi\nhi"}},
      {"CrLfAndEscapes", "\x1B[32mu@h:~$\x1B[0m ls\r\nA    B\r\n", {"\x1B[32mu@h:~$\x1B[0m ls\nA B\n"}},
      {"Empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors checks the number of blocks, their order and each line break at
    // once.
    EXPECT_EQ(compress_shell_session_blocks(c.text), c.want);
  }
}

// Guards against extreme input rather than checking layout in detail: a value of 1048576
// characters, a line of 65536 dollar signs, and bytes that are neither valid UTF-8 nor printable.
// Slow scanning would show here as a test that takes very long to return.
TEST(ShellSessionParserTest, HostileInputReturns) {
  const std::string huge = "u@h:~$ env\nX=" + std::string(1 << 20, 'v') + "\n" + std::string(1 << 16, '$') + " \n";
  const std::vector<std::string> blocks = compress_shell_session_blocks(huge);
  // The run of dollar signs ends in a space yet must not open a block, so the env prompt stays the
  // only one. The check also has to pass before blocks[0] is read.
  ASSERT_EQ(blocks.size(), 1u);
  // The prefix shows that the huge value was cut to four characters and a marker, and that the
  // line after it starts cleanly.
  EXPECT_TRUE(blocks[0].starts_with("u@h:~$ env\nX=vvvv[REDACTED]\n"));
  // The literal contains a NUL byte, where a plain conversion from a C string would end and drop
  // the rest of the input.
  const std::string binary = testing_support::bytes("\xFF\xFEu@h:~$ \x00\x01 ls\n\x80\x81   x\n");
  // Only the presence of output is required, as the split of such bytes is not fixed by this test.
  EXPECT_FALSE(compress_shell_session_blocks(binary).empty());
}

}  // namespace
}  // namespace brevitron
