"""Cloud log output end to end: provider CLI tails, JSON envelopes and exports keep the application's messages
with their levels and times; small inputs take the envelope-plus-body road."""
import json
import os
import unittest

import brevitron

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "cloud_log")


def read(name):
    with open(os.path.join(DATA, name), encoding="utf-8", newline="") as f:
        return f.read()


def compress(text):
    out = json.loads(brevitron.compress(text))
    return out, "".join(t["Text"] for t in out["tokens"] if "Text" in t)


class SmallInputTest(unittest.TestCase):
    def test_envelope_line_then_body(self):
        # Under 2048 bytes: the command line leads, the lines that are no record stand where they
        # stood, and the meta line heads the records' own messages.
        cases = [
            ("lambda_tail_small.log",
             "$ aws logs tail /aws/lambda/payment-handler --since 10m\n",
             ["\n$CL|META|providers=aws|sources=2024/05/[$LATEST|records=2\n",
              "CardDeclinedError: card ending 4242 declined: insufficient_funds",
              "END RequestId: 3f2a1b7c-9d8e-4f60-a1b2-c3d4e5f6a7b8"]),
            ("cloudwatch_insights.csv",
             "$CL|META|providers=aws|sources=2024/05/[$LATEST|records=10\n",
             ["payment captured order=A-20240501-0195", "REPORT RequestId: 8d7c6b5a-4f3e-4d2c-9b1a-0f9e8d7c6b5a"]),
        ]
        for name, envelope, kept in cases:
            with self.subTest(name):
                text = read(name)
                self.assertLess(len(text.encode()), 2048)
                out, compact = compress(text)
                self.assertTrue(compact.startswith(envelope), compact[:300])
                for words in kept:
                    self.assertIn(words, compact)
                self.assertLess(out["metadata"]["compressed_size"], out["metadata"]["original_size"])
                # The cloud lines are not expanded again; the envelope comes back as written.
                self.assertTrue(brevitron.decompress(json.dumps(out)).startswith(envelope))

    def test_error_table_rows_survive(self):
        # A row that reports an error stays although its text says "message": by its level cell, or,
        # in a Logs Insights table that has no level column, by the words of its message.
        cases = [
            ("level column",
             "| timestamp | level | message |\n"
             "|---|---|---|\n"
             "| 2024-05-01 10:00:00 | INFO | queue consumer started |\n"
             "| 2024-05-01 10:00:05 | ERROR | message broker unreachable: connection refused |\n",
             ["message broker unreachable: connection refused", "queue consumer started"]),
            ("insights table",
             "| @timestamp              | @logStream                               | @message                      |\n"
             "|-------------------------|------------------------------------------|-------------------------------|\n"
             "| 2024-05-01 10:00:00.123 | web/app/0a1b2c3d4e5f60718293a4b5c6d7e8f9 | INFO consumer started         |\n"
             "| 2024-05-01 10:00:01.402 | web/app/0a1b2c3d4e5f60718293a4b5c6d7e8f9 | ERROR failed to process message 8812 |\n"
             "| 2024-05-01 10:00:02.510 | web/app/7c1d9e0f2a3b4c5d6e7f8091a2b3c4d5 | cache warm: 1840 keys         |\n",
             ["ERROR failed to process message 8812", "consumer started", "cache warm: 1840 keys"]),
        ]
        for name, table, kept in cases:
            with self.subTest(name):
                _, compact = compress(table)
                for text in kept:
                    self.assertIn(text, compact)


class EnvelopeTest(unittest.TestCase):
    def test_json_entries_keep_their_facts(self):
        # The messages of these entries do not state their severity and time: the entries are not unwrapped to
        # bare messages, so no severity is lost.
        text = read("gcloud_run_entries.jsonl")
        out, compact = compress(text)
        self.assertTrue(compact.startswith("gcloud logging read "))
        restored = brevitron.decompress(json.dumps(out))
        self.assertIn("stock reservation failed: sku 4410-BLK unavailable", restored)
        self.assertIn('"severity":"ERROR"', restored)
        self.assertEqual(restored.count("cart 91c2 loaded with 3 items in 11ms"), 2)

    def test_stream_tail_keeps_messages_and_left_over_lines(self):
        text = read("aws_logs_tail_ecs.log")
        out, compact = compress(text)
        self.assertTrue(compact.startswith("$ aws logs tail /ecs/orders-api --since 10m --region eu-west-1\n"))
        self.assertIn("WARNING:  slow query on orders_items took 1.84s", compact)
        self.assertIn("orders.errors.InventoryError: sku 4410-BLK out of stock", compact)
        self.assertNotIn("2024-05-01T10:00:05.006000+00:00", compact)
        self.assertLess(out["metadata"]["compressed_size"], out["metadata"]["original_size"])

    def test_csv_traceback_rows_stay_whole(self):
        out, _ = compress(read("gcp_export_traceback.csv"))
        restored = brevitron.decompress(json.dumps(out))
        self.assertIn('ERROR,"Traceback (most recent call last):\n  File ""/workspace/checkout/stock.py"", line 88, in '
                      'reserve\n    resp = client.post(url, json=payload, timeout=2.0)\n', restored)
        self.assertIn('httpx.ReadTimeout: timed out"', restored)


class HostileInputTest(unittest.TestCase):
    def test_broken_input_returns(self):
        cases = [
            "aws logs tail /x\n" + "".join(chr(c) for c in range(1, 0x800, 7)),
            '{"logGroup":"/ecs/api","message":' + "[" * 50000,
            "timestamp,message\n\"open,Traceback (most recent call last):\n" + "x" * 100000,
            "| timestamp |\n" * 3000,
        ]
        for i, text in enumerate(cases):
            with self.subTest(i):
                out = json.loads(brevitron.compress(text))
                self.assertIn("tokens", out)
                brevitron.decompress(json.dumps(out))


if __name__ == "__main__":
    unittest.main()
