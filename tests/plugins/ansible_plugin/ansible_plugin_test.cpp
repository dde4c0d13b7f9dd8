/*
 * Pins how Ansible output is recognised and shortened: a play's tasks become one line each, with
 * hosts grouped by status, while lines that fit no known shape survive. The large table feeds
 * compact_ansible directly and compares whole lists of lines, so both their order and the absence
 * of extra ones matter. Later tests call the host, loop-item and detail helpers on their own, then
 * run the plugin over recorded logs and damaged input. A change to the output format is likely to
 * touch both the table and the full playbook run.
 */
#include "plugins/ansible_plugin/ansible_plugin.hpp"

#include "plugins/infra_test_support.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

using ansible::compact_ansible;
using testing_support::compress_once;
using testing_support::joined;
using testing_support::make_slice;

// A header or an ad-hoc status line counts when it begins a line, and ansible-playbook counts
// after a prompt. The negative rows reuse the same words in running text, and two are near misses:
// a | b => {c} has no status word, and TASKS: 3 done has no bracketed name.
TEST(AnsibleTest, Detect) {
  const testing_support::DetectCase cases[] = {
      {"Play", "PLAY [web] ****", true},
      {"TaskAnyCase", "Task [x]\nok: [web1]\n", true},
      {"AfterPrompt", "deploy@web1:~$ ansible-playbook site.yml\n", true},
      // Ansible's words said inside another line are no run of it.
      {"TaskInProse", "see TASK [x] in the docs", false},
      {"CommandInProse", "# (boolean) Warn when ansible-playbook receives a warning from a task\n", false},
      {"Recap", "PLAY RECAP *****", true},
      {"Command", "$ ansible-playbook site.yml", true},
      {"AdHocResult", "web1 | CHANGED => {\n    \"changed\": true\n}\n", true},
      {"PipeInProse", "a | b => {c}", false},
      {"Other", "TASKS: 3 done", false},
  };
  testing_support::expect_detections(AnsiblePlugin(), cases, 0.9F);
}

// Statuses on a task line come in alphabetical order, not in order of arrival, and a task name met
// twice within a play is one entry. In TasksMergeAndGroupLoops the two Install packages blocks
// give changed:web2, ok:web3,web1[a,b] and skipping:web4. There web1 reported twice but is written
// once with its items, and web3, which has none, goes before it. The merged line stands where the
// task first appeared, ahead of Start.
TEST(AnsibleTest, Compact) {
  // In DiffUnderItsTask both changed lines for web1 follow a diff and are repeated below the task
  // line, because they tell which item the diff belongs to; ok: [web2] => (item=a) has no text
  // before it and is not repeated. A fatal line differs: it opens a block that keeps the text
  // after it, and ok: [web2] inside that block moves to the task line alone. In details, a bare
  // zero return code adds nothing, plain text has its spaces collapsed, and strings inside JSON
  // keep theirs.
  const testing_support::CompactCase cases[] = {
      {"NothingRecognised", "just some words\nand more\n", {"just some words", "and more"}},
      // A run cut at its head: results whose task the text does not name stay as written.
      {"ResultsBeforeAnyTaskStay", "PLAY [all]\nok: [web1]\nchanged: [web2] => {\"msg\": \"x\"}\n",
       {"PLAY [all]", "ok: [web1]", "changed: [web2] => {\"msg\": \"x\"}"}},
      {"TasksMergeAndGroupLoops",
       "PLAY [web]\n\nTASK [Install packages]\nok: [web1] => (item=a)\nok: [web1] => (item=b)\nchanged: [web2]\n"
       "TASK [Start]\nok: [web1]\nTASK [Install packages]\nok: [web3]\nskipping: [web4]\n",
       {"PLAY [web]", "TASK [Install packages] changed:web2 ok:web3,web1[a,b] skipping:web4", "TASK [Start] ok:web1"}},
      // Each play heads the tasks it ran; a task's line never stands under the next play.
      {"EachPlayNamesItsTasks",
       "PLAY [Prepare web] ****\n\nTASK [Say hello] ****\nok: [h1]\n\nPLAY [Configure db] ****\n\n"
       "TASK [Check uptime] ****\nchanged: [h1]\n\nPLAY RECAP ****\nh1 : ok=2 changed=1 unreachable=0 failed=0\n",
       {"PLAY [Prepare web] ****", "TASK [Say hello] ok:h1", "PLAY [Configure db]", "TASK [Check uptime] changed:h1",
        "RECAP: h1 ok=2 changed=1 unreachable=0 failed=0"}},
      {"Details",
       "PLAY [db]\nTASK [pkg]\n"
       "failed: [db1] => {\"changed\": false, \"msg\": \"No package matching 'foo'\"}\n"
       "changed: [db2] => {\"stderr\": \"warn   x\"}\nok: [db3] => {\"rc\": 0}\nunreachable: [db4] => ssh   down\n",
       {"PLAY [db]",
        "TASK [pkg] changed:db2 failed:db1 ok:db3 unreachable:db4 detail:msg=No package matching 'foo'; "
        "{\"stderr\": \"warn   x\"}; ssh down"}},
      // A verbose run's command result: what the command printed, not its empty message.
      {"CommandOutputOfVerboseRun",
       "PLAY [web]\nTASK [list files]\nchanged: [web1] => {\"changed\": true, \"cmd\": [\"ls\"], \"msg\": \"\", "
       "\"rc\": 0, \"stderr\": \"\", \"stdout\": \"app.conf\\nold  notes.txt\"}\n"
       "ok: [web2] => {\"changed\": false, \"msg\": \"\", \"stderr\": \"ls: warning\", \"stdout\": \"\"}\n"
       "ok: [web3] => {\"changed\": false, \"msg\": \"\", \"stdout\": \"\"}\n",
       {"PLAY [web]", "TASK [list files] changed:web1 ok:web2,web3 detail:stdout=app.conf | old  notes.txt; "
        "stderr=ls: warning; msg="}},

      {"LoopItemBeforeResult",
       "PLAY [db]\nTASK [pkg]\nskipping: [db1] => (item=a) \n"
       "failed: [db1] (item=foo) => {\"item\": \"foo\", \"msg\": \"No package matching 'foo'\"}\n"
       "ok: [db2] (item=bar) => {\"msg\": \"All items completed\"}\n",
       {"PLAY [db]",
        // What an item printed is kept as well as why one failed.
        "TASK [pkg] failed:db1[foo] ok:db2[bar] skipping:db1[a] detail:db1[foo] msg=No package matching 'foo'; "
        "db2[bar] msg=All items completed"}},
      // What a debug task was asked to show is the reason it ran.
      {"DebugVariableBlockKept",
       "PLAY [web]\nTASK [debug]\nok: [web1] => {\n    \"out.stdout_lines\": [\n        \"app.conf\",\n"
       "        \"two  spaces\"\n    ]\n}\nok: [web2] => {\n    \"unparsed\n}\n",
       {"PLAY [web]",
        "TASK [debug] ok:web1,web2 detail:{\"out.stdout_lines\":[\"app.conf\",\"two  spaces\"]}; { \"unparsed }"}},
      // A failure stands under the task that raised it, after the tasks before it.
      {"ErrorBlockUntilNextTask",
       "PLAY [web]\nTASK [copy]\nfatal: [web1]: FAILED! => {\"msg\": \"x\"}\n...ignoring   this\n\nok: [web2]\n"
       "  more    context\nTASK [next]\nunrelated line\nok: [web1]\n",
       {"PLAY [web]", "TASK [copy] failed:web1 ok:web2", "fatal: [web1]: FAILED! => {\"msg\": \"x\"}",
        "...ignoring this", "more context", "TASK [next] ok:web1", "unrelated line", "ok: [web1]"}},
      // What a task printed besides its results (a --diff run's diff) stands
      // under that task's line as written, never under the task before.
      {"DiffUnderItsTask",
       "PLAY [web]\n\nTASK [ensure dir] ***\n--- before\n+++ after\n@@ -1,4 +1,4 @@\n {\n-    \"state\": \"absent\"\n"
       "+    \"state\": \"directory\"\n }\n\nchanged: [web1]\n\nTASK [write config] ***\n--- before\n"
       "+++ after: /tmp/tmpw\n@@ -0,0 +1 @@\n+port=8080\n\nchanged: [web1] => (item=a)\n+port=9090\n"
       "changed: [web1] => (item=b) => {\n    \"msg\": \"x\"\n}\nok: [web2] => (item=a)\n\n"
       "PLAY [db]\n[WARNING]: Could not match supplied host pattern, ignoring: db\nskipping: no hosts matched\n",
       {"PLAY [web]", "TASK [ensure dir] changed:web1", "--- before", "+++ after", "@@ -1,4 +1,4 @@", " {",
        "-    \"state\": \"absent\"", "+    \"state\": \"directory\"", " }", "changed: [web1]",
        // Each item's diff is followed by the line that names the item.
        "TASK [write config] changed:web1[a,b] ok:web2[a] detail:web1[b] msg=x", "--- before", "+++ after: /tmp/tmpw",
        "@@ -0,0 +1 @@", "+port=8080", "changed: [web1] => (item=a)", "+port=9090", "changed: [web1] => (item=b)",
        "PLAY [db]",
        "[WARNING]: Could not match supplied host pattern, ignoring: db", "skipping: no hosts matched"}},
      // A host the task could not reach is named on the task's line too.
      {"UnreachableHostNamesItsTask",
       "PLAY [db]\nTASK [ping]\nfatal: [db9]: UNREACHABLE! => {\"msg\": \"ssh down\"}\nok: [db1]\n",
       {"PLAY [db]", "TASK [ping] ok:db1 unreachable:db9", "fatal: [db9]: UNREACHABLE! => {\"msg\": \"ssh down\"}"}},
      {"HandlerAndRecap",
       "PLAY [web]\nRUNNING HANDLER [restart nginx]\nchanged: [web1]\n\nPLAY RECAP *********\n"
       "web1   :   ok=3    changed=1    unreachable=0    failed=0\n"
       "web2 : ok=1 changed=0 unreachable=0 failed=1\nfailed: [web9]\nERROR something\n",
       {"PLAY [web]", "TASK [HANDLER restart nginx] changed:web1",
        "RECAP: web1 ok=3 changed=1 unreachable=0 failed=0 | web2 ok=1 changed=0 unreachable=0 failed=1",
        "failed: [web9]", "ERROR something"}},
      // Lines of no shape a run's summary accounts for stay where they stood:
      // the next commands of a deploy, an ad-hoc result, a settings file.
      {"OtherOutputAfterTheRecap",
       "PLAY [web]\nTASK [ping]\nok: [web1]\nPLAY RECAP ***\nweb1 : ok=1 changed=0 unreachable=0 failed=0\n\n"
       "$ docker push registry.example.test/ingest-worker:1.4.2\n"
       "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n"
       "$ kubectl get pods -n ingest\nNAME  READY  STATUS\n",
       {"PLAY [web]", "TASK [ping] ok:web1", "RECAP: web1 ok=1 changed=0 unreachable=0 failed=0",
        "$ docker push registry.example.test/ingest-worker:1.4.2",
        "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?",
        "$ kubectl get pods -n ingest", "NAME  READY  STATUS"}},
      {"AdHocResult",
       "PLAY [db]\nTASK [ping]\nok: [db1]\nlocalhost | SUCCESS => {\n    \"changed\": false,\n    \"ping\": \"pong\"\n}\n",
       {"PLAY [db]", "TASK [ping] ok:db1", "localhost | SUCCESS => {\"changed\":false,\"ping\":\"pong\"}"}},
      // An ad-hoc run's status line heads its result, which keeps every member in order.
      {"AdHocFactsUnderTheirStatusLine",
       "localhost | SUCCESS => {\n    \"ansible_facts\": {\n        \"ansible_os_family\": \"Debian\",\n"
       "        \"ansible_all_ipv4_addresses\": [\n            \"192.0.2.2\"\n        ]\n    },\n    \"changed\": false\n}\n"
       "db | UNREACHABLE! => {\n    \"msg\": \"ssh: connect to host db port 22: Connection refused\",\n"
       "    \"unreachable\": true\n}\n",
       {"localhost | SUCCESS => {\"ansible_facts\":{\"ansible_os_family\":\"Debian\",\"ansible_all_ipv4_addresses\":"
        "[\"192.0.2.2\"]},\"changed\":false}",
        "db | UNREACHABLE! => {\"msg\":\"ssh: connect to host db port 22: Connection refused\",\"unreachable\":true}"}},
      {"AdHocResultCutShortStays", "$ ansible all -m setup\nweb1 | SUCCESS => {\n    \"ansible_facts\": {\n",
       {"$ ansible all -m setup", "web1 | SUCCESS => {", "    \"ansible_facts\": {"}},
      {"SettingsThatNameTheCommand",
       "[defaults]\n# (boolean) Warn when ansible-playbook receives a warning from a task\n;action_warnings=True\n\n"
       "# (boolean) Force colour\n;force_color=False\n",
       {"[defaults]", "# (boolean) Warn when ansible-playbook receives a warning from a task", ";action_warnings=True",
        "# (boolean) Force colour", ";force_color=False"}},
      {"SyntaxError",
       "ERROR! Syntax Error while loading YAML.\n  did not find expected key\n\n"
       "The error appears to be in '/path/site.yml': line 5, column 3, but may\nTASK [x]\nok: [a]\n",
       {"ERROR! Syntax Error while loading YAML.", "ERROR! YAML syntax: did not find expected key @/path/site.yml:5:3"}},
      {"SyntaxErrorWithoutPosition", "ERROR! Syntax Error while loading YAML.\n",
       {"ERROR! Syntax Error while loading YAML.", "ERROR! YAML syntax: unknown syntax problem"}},
  };
  testing_support::expect_compactions([](std::string_view text) { return compact_ansible(text); }, cases);
}

// A real run: each failed loop item and the failed host keep their messages.
TEST(AnsibleTest, LoopFailuresKeepTheirMessages) {
  const AnsiblePlugin plugin;
  const std::string log = testing::read_test_data("ansible", "loop_failures.log");
  const std::string out = joined(compress_once(plugin, log));
  // The helper gets two texts, the compressed one and what decompress makes of it. The dictionary
  // is empty, so the messages have to be readable without any stored replacements.
  testing::expect_facts_kept("ansible", "loop_failures.log", out, plugin.decompress(out, Dictionary{}));
}

TEST(AnsibleTest, Helpers) {
  // Hosts without an item come first, in input order and with duplicates kept, hence web1 twice.
  // Hosts with items follow, sorted by name and not by arrival: a[x] stands before web2 though
  // web2[b] came earlier. The items of one host keep their input order, which gives [b,a].
  EXPECT_EQ(ansible::compact_ansible_hosts({"web1", "web2[b]", "web1", "a[x]", "web2[a]"}), "web1,web1,a[x],web2[b,a]");
  // The indentation, the doubled space and the text after the closing bracket all go.
  EXPECT_EQ(ansible::compact_ansible_loop_item("  (item=nginx  x) => {}"), "nginx x");
  // An item member inside the JSON does not count as a loop item; the (item=...) form does.
  EXPECT_EQ(ansible::compact_ansible_loop_item("{\"item\": 1}"), std::nullopt);
  // A zero return code on an ok result tells the reader nothing, so no detail is made of it. Being
  // ok is not what drops it: the next check keeps plain text under the same status.
  EXPECT_EQ(ansible::compact_ansible_detail("ok", "{\"rc\": 0}"), std::nullopt);
  EXPECT_EQ(ansible::compact_ansible_detail("ok", "Traceback (most recent)"), "Traceback (most recent)");
  // Blank text gives no value at all, not an empty string, even for a failure.
  EXPECT_EQ(ansible::compact_ansible_detail("failed", "   "), std::nullopt);
}

TEST(AnsibleTest, PlaybookRun) {
  const AnsiblePlugin plugin;
  const std::string run = testing::read_test_data("ansible", "playbook_failed.log");
  ASSERT_TRUE(plugin.detect(make_slice(run)).matched);
  // A colour code is put in front of the log and must not reach the output. The fatal line shows
  // the placement rule on a full run: it sits between Start nginx, which raised it, and the
  // handler that ran later. The first play line keeps its asterisks, while task lines lose theirs.
  EXPECT_EQ(testing::compress_one(plugin, "\x1b[0;32m" + run).text,
            "PLAY [webservers] **************************************************************\n"
            "TASK [Gathering Facts] ok:web1,web2\n"
            "TASK [Install nginx] changed:web2 ok:web1\n"
            "TASK [Deploy site config] changed:web1,web2\n"
            "TASK [Install extra packages] changed:web1[curl,git] ok:web2[curl,git]\n"
            "TASK [Start nginx] failed:web2 ok:web1\n"
            // The failure stands under the task that raised it.
            "fatal: [web2]: FAILED! => {\"changed\": false, \"msg\": \"Unable to start service nginx: Job for "
            "nginx.service failed because the control process exited with error code.\"}\n"
            "TASK [HANDLER reload nginx] changed:web1\n"
            "RECAP: web1 ok=6 changed=4 unreachable=0 failed=0 skipped=0 rescued=0 ignored=0 | "
            "web2 ok=4 changed=3 unreachable=0 failed=1 skipped=0 rescued=0 ignored=0");
}

TEST(AnsibleTest, HostileInputsReturn) {
  const AnsiblePlugin plugin;
  // The task header never closes its bracket and runs on for a million characters. The result line
  // then has 65,536 opening brackets where a host name belongs, which would take quadratic time in
  // a scan that starts again at each bracket.
  const std::string huge = "TASK [" + std::string(1 << 20, 'x') + "\nok: [" + std::string(1 << 16, '[') + "\n";
  // A string built straight from this literal would end at \x00, so the bytes helper is used to
  // carry the rest.
  const std::string binary = testing_support::bytes("PLAY [a]\n\x00\xff\nfailed: [\xfe] => \x01\n");
  // The last text stops right after the host's colon, so its recap line has no counts. std::string
  // is spelled out there because the elements of a braced list in a range for must share one type.
  for (const std::string& text : {huge, binary, std::string("PLAY RECAP\nweb1 :")}) {
    EXPECT_FALSE(testing::compress_one(plugin, text).text.empty());
  }
}

}  // namespace
}  // namespace brevitron
