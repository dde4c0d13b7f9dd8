"""The facts a reader needs from one workload output, and which of them a compact form lost.

A saving counts only with the facts kept: each output's facts are taken from the input by its kind, and looked for
in what `decompress` gives back (the compact text with its references expanded, which is what the model read).
The checks are deliberately plain, so that a fact is missed only when it is really gone:

- commit ids (7 to 40 hex digits with a letter and a digit, at a line's start or after `commit `): their first 7
  digits;
- authors of `Author:` lines: the name;
- `file:line` places (compilers, tracebacks, test runners, grep): the place;
- changed lines of a diff (a text with a hunk header): the text after the `+` or `-`, byte for byte;
- failing tests (`FAILED x`, `--- FAIL: x`, `test x ... FAILED`): the test's name;
- error lines (`error:`, `error[E…]:`, `Error:`, `...Error: message`): the message;
- listings and search results: every name of a path, and every matched line's text;
- a `cat` of a file: every line, as it was;
- a shell transcript: every command line, and the facts of each command's output by its tool.

    facts.missing(kind, input_text, output_text) -> list of the facts not found
"""
import json
import re

COMMIT_RE = re.compile(r"^(?:commit |\*?\s*|[|/\\ *]*)([0-9a-f]{7,40})\b", re.M)
AUTHOR_RE = re.compile(r"^Author:\s+(.+?)\s+<", re.M)
PLACE_RE = re.compile(r"(?<![\w/.\\-])((?:[\w.-]+/)*[\w.-]+\.[A-Za-z]{1,5}):(\d+)(?::(\d+))?")
HUNK_RE = re.compile(r"^@@ -\d", re.M)
DIFF_LINE_RE = re.compile(r"^[+-](?![+-]{2}( |$))(.*\S.*)$", re.M)
FAILED_RES = [
    re.compile(r"^FAILED (\S+)", re.M),
    re.compile(r"^\s*--- FAIL: (\S+)", re.M),
    re.compile(r"^test (\S+) \.\.\. FAILED", re.M),
    re.compile(r"^(\S+::\S+) FAILED", re.M),
]
ERROR_RES = [
    re.compile(r"\b(?:fatal )?error(?:\[\w+\])?: (.+)$", re.M),
    re.compile(r"^(?:\w+\.)*\w*(?:Error|Exception): (.+)$", re.M),
]
LISTING_KINDS = {"ls", "find", "tree", "du", "fd"}
SEARCH_KINDS = {"grep", "rg"}


def _lines(text):
    return text.replace("\r\n", "\n").replace("\r", "\n").split("\n")


def _is_commit_id(word):
    return re.search(r"[a-f]", word) is not None and re.search(r"[0-9]", word) is not None


def commit_facts(text):
    return {f"commit {m.group(1)[:7]}" for m in COMMIT_RE.finditer(text) if _is_commit_id(m.group(1))}


def listing_facts(text):
    """Every name of every path of a listing (a `tree` or `ls -l` line's last field, a `find` line whole)."""
    facts = set()
    for line in _lines(text):
        stripped = line.strip()
        if not stripped or stripped.endswith(":") and " " not in stripped:
            continue
        name = re.split(r"\s+->\s+", stripped)[0]
        if re.match(r"^[-dlcbps][-rwxsStT]{9}", name) or "\t" in line:
            # the last field of an `ls -l` or `du` line is the name
            name = re.split(r"\s+", name)[-1]
        else:
            # a `tree` line's name follows its branch drawing
            name = re.sub(r"^[│├└─\s`|-]+", "", name)
        for part in name.split("/"):
            part = part.strip()
            if part and part not in (".", ".."):
                facts.add(f"name {part}")
    return facts


def search_facts(text):
    facts = set()
    for line in _lines(text):
        m = re.match(r"^(.+?):(\d+)[:-](.*)$", line)
        if m:
            facts.add(f"match {m.group(1)}:{m.group(2)}")
            if m.group(3).strip():
                facts.add(f"text {m.group(3).strip()}")
        elif line.strip():
            facts.add(f"text {line.strip()}")
    return facts


# The kind of a transcript command's output, by its first word.
COMMAND_KINDS = {"git": "git", "hg": "hg", "svn": "svn", "cat": "cat", "sed": "cat", "head": "cat", "tail": "cat",
                 "ls": "ls", "find": "find", "tree": "tree", "du": "du", "fd": "fd", "grep": "grep", "rg": "rg"}


def transcript_facts(text):
    facts, kind, body = set(), None, []

    def flush():
        if body:
            facts.update(facts_of(kind or "other", "\n".join(body)))

    for line in _lines(text):
        if line.startswith("$ "):
            flush()
            facts.add(f"command {line}")
            word = line[2:].split()[0] if line[2:].split() else ""
            kind, body = COMMAND_KINDS.get(word.rsplit("/", 1)[-1], "other"), []
        else:
            body.append(line)
    flush()
    return facts


def facts_of(kind, text):
    """The facts of one output of this kind, each a 'what value' string."""
    kind = COMMAND_KINDS.get(kind, kind)
    if kind == "transcript":
        return transcript_facts(text)
    if kind == "cat":
        return {f"line {line.rstrip()}" for line in _lines(text) if line.strip()}
    if kind in LISTING_KINDS:
        return listing_facts(text)
    if kind in SEARCH_KINDS:
        return search_facts(text)
    facts = commit_facts(text) if kind in ("git", "hg", "svn") else set()
    facts |= {f"author {m.group(1).strip()}" for m in AUTHOR_RE.finditer(text)}
    prose = text
    if HUNK_RE.search(text):
        # A diff's facts are its changed lines; the code around them (which holds "error:" and "file.c:12" as
        # often as any log) is context a compact diff may leave out.
        facts |= {f"changed {m.group(2).strip()}" for m in DIFF_LINE_RE.finditer(text)}
        prose = "\n".join(line for line in _lines(text) if not line[:1] in (" ", "+", "-", "@", "\\"))
    facts |= {f"place {m.group(1)}:{m.group(2)}" for m in PLACE_RE.finditer(prose)}
    for pattern in FAILED_RES:
        facts |= {f"failed {m.group(1)}" for m in pattern.finditer(prose)}
    for pattern in ERROR_RES:
        facts |= {f"error {m.group(1).strip()}" for m in pattern.finditer(prose)}
    return facts


def _found(fact, output, squeezed):
    what, _, value = fact.partition(" ")
    if what == "commit":
        return value in output
    if what == "place":
        return value in output or value.rsplit("/", 1)[-1] in output
    # Runs of blanks may be folded where the value is not code or a message: a changed line must come back whole.
    if what in ("changed", "line", "command"):
        return value in output
    return value in output or re.sub(r"\s+", " ", value) in squeezed


def same_document(input_text, output_text):
    """A JSON document that comes back as the same value lost nothing a reader needs, whatever its layout."""
    try:
        return json.loads(input_text) == json.loads(output_text)
    except ValueError:
        return False


def missing(kind, input_text, output_text):
    """The facts of `input_text` that `output_text` (what decompress gave back) does not hold."""
    if kind == "cat" and same_document(input_text, output_text):
        return []
    squeezed = re.sub(r"\s+", " ", output_text)
    return sorted(f for f in facts_of(kind, input_text) if not _found(f, output_text, squeezed))
