"""Detectors claim only their own kind: other tools' output that happens to hold a plugin's words keeps what a
reader needs through compress, and each kind reaches the plugin that writes its compact form."""
import json
import os
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def read(plugin, name):
    with open(os.path.join(DATA, plugin, name), encoding="utf-8", newline="") as f:
        return f.read()


def compress(text):
    out = json.loads(brevitron.compress(text))
    return out, "".join(t["Text"] for t in out["tokens"] if "Text" in t)


SERVICE_MANIFEST = """apiVersion: v1
kind: Service
metadata:
  creationTimestamp: null
  labels:
    app: web
  name: web
spec:
  ports:
  - name: 80-8080
    port: 80
    protocol: TCP
    targetPort: 8080
  selector:
    app: web
  type: ClusterIP
status:
  loadBalancer: {}
"""

COMMIT_LIST = """a1b2c3d Update dependency lodash from 4.17.20 to 4.17.21
9f8e7d6 Bump actions/checkout from 3.1.0 to 4.0.0
1234abc Merge pull request #42 from user/fix-select
5678def Fix select all in table view
0abc123 Update README for 1.4.2 release
"""

# pino's output of a small service (node app.js | tee).
PINO_LOG = """{"level":30,"time":1797133438006,"pid":31093,"hostname":"vm","port":8080,"msg":"server listening"}
{"level":40,"time":1797133438056,"pid":31093,"hostname":"vm","ms":812,"msg":"slow response"}
{"level":50,"time":1797133438056,"pid":31093,"hostname":"vm","err":"ECONNREFUSED","msg":"database connection failed"}
{"level":30,"time":1797133438056,"pid":31093,"hostname":"vm","msg":"shutting down"}
"""

CLOCK_LOG = """10:15:01 INFO server started on port 8080
10:15:02 INFO connected to database
10:15:07 WARN cache miss ratio high
10:15:09 ERROR request failed with timeout
10:15:10 INFO shutting down
"""

GO_SERVICE_LOG = """2024-05-01T10:00:00Z INFO api-7 message queue ready
2024-05-01T10:00:01Z WARN api-7 bad timestamp in header
panic: runtime error: index out of range [3] with length 3

goroutine 1 [running]:
main.main()
\t/src/main.go:20 +0x1d
exit status 2
2024-05-01T10:00:05Z INFO api-7 restarting
"""


class ForeignTextKeepsItsFactsTest(unittest.TestCase):
    def test_facts_survive(self):
        # (name, text, texts that must stay in the compressed form, in this order)
        cases = [
            ("manifest with a protocol field", SERVICE_MANIFEST, ["protocol", "TCP", "targetPort", "8080"]),
            ("commit list with versions", COMMIT_LIST, ["from 4.17.20 to 4.17.21", "1.4.2 release"]),
            ("pino log", PINO_LOG, ['"level":50', "database connection failed"]),
            ("log lines opening with a clock", CLOCK_LOG, ["WARN cache miss ratio high",
                                                           "ERROR request failed with timeout"]),
            ("service log with a panic", GO_SERVICE_LOG, ["WARN", "bad timestamp in header",
                                                          "panic: runtime error", "restarting"]),
            ("log with one control byte", ("2024-05-01 10:00:00 INFO worker ready\n" * 100) + "\x01\n",
             ["INFO worker ready"]),
        ]
        for name, text, kept in cases:
            with self.subTest(name):
                out, _ = compress(text)
                restored = brevitron.decompress(json.dumps(out))
                at = 0
                for words in kept:
                    found = restored.find(words, at)
                    self.assertGreaterEqual(found, 0, f"{words!r} lost or out of order:\n{restored}")
                    at = found
                self.assertNotIn("MONGO|", restored)
                self.assertNotIn("[BINARY_DATA", restored)


class OwnKindReachesItsPluginTest(unittest.TestCase):
    def test_compact_forms(self):
        cases = [
            ("long listing", read("ls_listing", "long.txt"), "[LS] 3 with -rw-r--r-- 1 root root\n"),
            ("helm status", read("helm", "status.log"), "RES: "),
            ("cloud function tail", read("cloud_log", "lambda_tail_small.log"), "$CL|META|"),
            ("mongod log", read("db_log", "mongod.log"), "MONGO|ctx="),
        ]
        for name, text, marker in cases:
            with self.subTest(name):
                _, compact = compress(text)
                self.assertIn(marker, compact)


# "shellcheck -f gcc" writes its findings in a compiler's shape; scripts often
# have no extension. No build reader folds them: each place stays on its
# line, and a message that recurs is read once.
SHELL_LINT = (
    "/usr/bin/apt-key:5:8: warning: Declare and assign separately to avoid masking return values. [SC2155]\n"
    "/usr/bin/apt-key:37:9: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
    "/usr/bin/apt-key:47:9: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
    "/usr/bin/apt-key:103:81: note: read without -r will mangle backslashes. [SC2162]\n"
    "/usr/bin/apt-key:107:8: note: read without -r will mangle backslashes. [SC2162]\n"
    "/usr/bin/apt-key:201:13: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
    "/usr/bin/gettext.sh:66:9: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
)


class ShellLintFindingsTest(unittest.TestCase):
    def test_recurring_messages_fold_and_every_place_stays(self):
        for name, text in [("bare", SHELL_LINT), ("under its command", "$ shellcheck -f gcc apt-key\n" + SHELL_LINT)]:
            with self.subTest(name):
                out, compact = compress(text)
                self.assertEqual(brevitron.decompress(json.dumps(out)), text)
                macros = out["dictionary"]["macros"]
                self.assertIn("note: Double quote to prevent globbing and word splitting. [SC2086]", macros.values())
                self.assertEqual(compact.count("Double quote"), 0)
                for place in ("apt-key:37:9: ", "apt-key:47:9: ", "apt-key:201:13: ", "gettext.sh:66:9: ",
                              "apt-key:5:8: warning: Declare and assign"):
                    self.assertIn(place, compact)


if __name__ == "__main__":
    unittest.main()
