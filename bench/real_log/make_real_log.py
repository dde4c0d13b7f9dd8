"""Builds the real-log benchmark input: a mix of real tool and server outputs.

Every kind is made from outputs that real programs wrote (the fixtures under
tests/ and the server logs in samples/, each made by a script beside it).
Copies of them are laid end to end with their numbers varied (clock times
advance, addresses, ports, ids, sizes, line numbers and durations change, dates
and status codes stay) so that lines rarely repeat exactly, as in a real log of
many megabytes. The mix is a run of single-kind segments of 64 KiB to 1 MiB,
the kinds weighted as they are found on servers.

    python3 bench/real_log/make_real_log.py --out DIR [--megabytes 100]

writes DIR/real_log.log (the mix) and, unless --no-kinds, DIR/kinds/KIND.log
(4 MiB of each kind alone). The output depends only on the arguments.
"""
import argparse
import gzip
import os
import random
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# kind -> (weight in the mix, source files relative to the repository root)
KINDS = {
    "nginx_access": (3, ["tests/corpus/web_log/nginx_access.log", "tests/data/web_log/nginx_curl_access.log"]),
    "apache_access": (1, ["tests/data/web_log/apache_combined.log"]),
    "nginx_error": (1, ["bench/real_log/samples/nginx_error.log"]),
    "apache_error": (2, ["bench/real_log/samples/apache_error.log"]),
    "syslog": (3, ["tests/corpus/syslog/syslog.1.gz", "tests/data/syslog/auth_and_system.log"]),
    "sshd_auth": (2, ["bench/real_log/samples/sshd_auth.log"]),
    "postgresql": (2, ["tests/corpus/db_log/postgresql-15-main.log", "tests/data/db_log/postgresql.log"]),
    "redis": (1, ["tests/data/db_log/redis.log", "tests/data/db_log/redis_bgsave_failed.log"]),
    "zookeeper": (2, ["bench/real_log/samples/zookeeper.log"]),
    "java_stack": (1, ["tests/data/java_stack/spring.log", "tests/data/java_stack/kotlin.log",
                       "tests/corpus/java_stack/chained_exception.log", "tests/data/spring_boot/startup.log"]),
    "go_test": (1, ["tests/data/rust_go/go_test_verbose_failures.txt", "tests/data/rust_go/go_test.txt",
                    "tests/data/rust_go/goroutine_dump.txt"]),
    "gcc_make": (1, ["tests/corpus/gcc_log/make_keep_going.log", "tests/corpus/gcc_log/cmake_ninja_clang.log",
                     "tests/data/gcc_log/make_build.log", "tests/data/gcc_log/ninja_build.log"]),
    "pytest": (1, ["tests/corpus/pytest/session_failures.txt", "tests/data/pytest/six_failures.txt",
                   "tests/data/pytest/session_verbose.txt"]),
}

KIND_BYTES = 4 << 20

# Kept as they are: calendar dates (a log spans few days), time zones, HTTP
# status codes after a request line (a varied status would be a different
# event), and digits inside words (host names, versions, agents). Varied:
# clock times (advancing), the last two IPv4 octets, and other numbers of two
# or more digits (same width, so columns stay aligned).
TOKEN = re.compile(
    r"(?P<date>\d{4}-\d\d-\d\d|\d\d/[A-Z][a-z]{2}/\d{4}|\b[A-Z][a-z]{2} [ \d]\d\b|\b\d{1,2} [A-Z][a-z]{2} \d{4}\b)"
    r"|(?P<zone>[+-]\d{4}(?=\]))"
    r"|(?P<time>\b\d\d:\d\d:\d\d\b)"
    r"|(?P<ip>(?<![\w./])(?:\d{1,3}\.){3}\d{1,3}\b)"
    r"|(?P<status>(?<=\" )\d{3}(?= ))"
    r"|(?P<word>\w*[A-Za-z_][\w.-]*)"
    r"|(?P<num>\d{2,})")
class Varier:
    def __init__(self, rng):
        self.rng = rng
        self.clock = rng.randrange(86400)

    def __call__(self, match):
        kind = match.lastgroup
        text = match.group(0)
        if kind in ("date", "zone", "status", "word"):
            return text
        if kind == "time":
            self.clock = (self.clock + self.rng.choice((0, 0, 0, 1, 1, 2))) % 86400
            return f"{self.clock // 3600:02}:{self.clock // 60 % 60:02}:{self.clock % 60:02}"
        if kind == "ip":
            octets = text.split(".")
            return f"{octets[0]}.{octets[1]}.{self.rng.randrange(256)}.{self.rng.randrange(1, 255)}"
        first = "0123456789"[1 if text[0] != "0" else 0:]
        return self.rng.choice(first) + "".join(self.rng.choice("0123456789") for _ in text[1:])


def read_source(rel):
    with open(os.path.join(ROOT, rel), "rb") as f:
        data = f.read()
    if rel.endswith(".gz"):
        data = gzip.decompress(data)
    text = data.decode("utf-8", errors="replace")
    return text if text.endswith("\n") else text + "\n"


def segment(documents, rng, size):
    """About `size` bytes of one kind: whole documents, numbers varied."""
    vary = Varier(rng)
    parts, length = [], 0
    while length < size:
        part = TOKEN.sub(vary, rng.choice(documents))
        parts.append(part)
        length += len(part)
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--megabytes", type=float, default=100)
    parser.add_argument("--no-kinds", action="store_true", help="write only the mix")
    args = parser.parse_args()

    documents = {kind: [read_source(rel) for rel in files] for kind, (_, files) in KINDS.items()}
    os.makedirs(args.out, exist_ok=True)
    target = int(args.megabytes * (1 << 20))
    rng = random.Random(20261213)
    names = list(KINDS)
    weights = [KINDS[k][0] for k in names]
    with open(os.path.join(args.out, "real_log.log"), "w", encoding="utf-8") as out:
        written = 0
        while written < target:
            kind = rng.choices(names, weights)[0]
            text = segment(documents[kind], rng, min(rng.randrange(64 << 10, 1 << 20), target - written))
            out.write(text)
            written += len(text.encode("utf-8"))
    if args.no_kinds:
        return
    os.makedirs(os.path.join(args.out, "kinds"), exist_ok=True)
    for kind in names:
        with open(os.path.join(args.out, "kinds", kind + ".log"), "w", encoding="utf-8") as out:
            out.write(segment(documents[kind], random.Random(kind), KIND_BYTES))


if __name__ == "__main__":
    main()
