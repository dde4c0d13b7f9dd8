"""Makes the token-savings workload: real outputs of the commands a coding agent runs all day, each written by
the tool itself on this machine (version control, test runners, Go, Cargo, npm, pip, compilers and build drivers,
listings, grep, cat of source and configuration, tracebacks, a CI job log), passing and failing, from a few hundred
bytes to about 2 MB.

    python3 bench/token_savings/make_workload.py --out DIR

writes DIR/<kind>__<name>.txt, one file per output (standard output and standard error as the tool interleaved
them), as a tool returns it to an agent without its command line; DIR/<kind>__<name>@cmd.txt, the same output with
its command line at the head; and DIR/transcript__<name>.txt, shell transcripts of several commands in a row (see
TRANSCRIPTS). A tool this machine lacks is skipped with a note on standard error; the outputs are not kept in the
tree.
"""
import argparse
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import tempfile
import textwrap

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAX_BYTES = 2 * 1024 * 1024
TRANSCRIPT_LINES = 400

# An agent's sessions as shell transcripts: the outputs (kind, name) made below, in the order an agent runs them.
TRANSCRIPTS = {
    "python_fix": [("git", "status"), ("pytest", "quiet_failing"), ("grep", "return_in_api"), ("cat", "cpp_header"),
                   ("git", "diff_worktree"), ("pytest", "short_tb"), ("git", "log_oneline")],
    "rust_fix": [("cargo", "test_failing"), ("cat", "json_package"), ("cargo", "build_error"), ("git", "status_short"),
                 ("git", "log_medium")],
    "go_fix": [("go", "test_failing"), ("go", "test_verbose"), ("go", "build_error"), ("find", "repo_src"),
               ("git", "diff_stat")],
    "c_build": [("make", "keep_going"), ("gcc", "compile_errors"), ("clang", "compile_errors"), ("cmake", "configure"),
                ("cmake", "build_ninja"), ("git", "show_head")],
    "node_fix": [("npm", "ls_all"), ("node", "test_runner"), ("node", "exception"), ("git", "branch_vv"),
                 ("ls", "la_etc"), ("git", "blame")],
    "explore": [("ls", "la_usr_bin"), ("tree", "repo_src"), ("find", "icons"), ("grep", "repo_include"),
                ("cat", "markdown"), ("git", "log_stat")],
    "python_env": [("pip", "list"), ("pip", "install_fails"), ("python", "chained"), ("python", "recursion"),
                   ("pytest", "verbose_failing"), ("git", "ls_files")],
}


class Workload:
    def __init__(self, out: pathlib.Path, scratch: pathlib.Path):
        self.out = out
        self.scratch = scratch
        self.written = 0
        # (kind, name) -> (the command line as an agent types it, the output's bytes)
        self.commands = {}

    def typed(self, argv, cwd):
        """The command line as an agent in the project types it: paths under the repository or the scratch folder
        relative, `git -C REPO` as plain `git`, the interpreter as `python3`."""
        words = list(argv)
        if len(words) > 2 and pathlib.Path(words[0]).name == "git" and words[1] == "-C":
            del words[1:3]
        if words and words[0] in (sys.executable, "/usr/bin/python3"):
            words[0] = "python3"
        text = shlex.join(words)
        for base in (str(ROOT) + "/", str(self.scratch) + "/", str(cwd or "") + "/"):
            if base != "/":
                text = text.replace(base, "")
        return text

    def run(self, kind, name, argv, cwd=None, shell=False, env=None):
        """Runs one command and keeps its output (cut to whole lines within MAX_BYTES)."""
        tool = argv if shell else argv[0]
        if not shell and shutil.which(tool) is None:
            print(f"skipped {kind}/{name}: no {tool} here", file=sys.stderr)
            return
        full_env = dict(os.environ, LC_ALL="C.UTF-8", NO_COLOR="1", TERM="dumb", GIT_PAGER="cat", PAGER="cat")
        full_env.update(env or {})
        try:
            proc = subprocess.run(argv, cwd=cwd, shell=shell, env=full_env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        except (OSError, subprocess.TimeoutExpired) as error:
            print(f"skipped {kind}/{name}: {error}", file=sys.stderr)
            return
        data = proc.stdout
        if len(data) > MAX_BYTES:
            data = data[: data.rfind(b"\n", 0, MAX_BYTES) + 1]
        if len(data) < 100:
            print(f"skipped {kind}/{name}: only {len(data)} bytes", file=sys.stderr)
            return
        (self.out / f"{kind}__{name}.txt").write_bytes(data)
        self.written += 1
        self.commands[(kind, name)] = (argv if shell else self.typed(argv, cwd), data)

    def with_command_lines(self):
        """Every output once more as a tool returns it with its command line at the head: DIR/<kind>__<name>@cmd.txt."""
        for (kind, name), (command, data) in self.commands.items():
            (self.out / f"{kind}__{name}@cmd.txt").write_bytes(command.encode() + b"\n" + data)
            self.written += 1

    def transcripts(self):
        """Shell transcripts of an agent's session, `$ command` then its output, for several commands in a row:
        DIR/transcript__<name>.txt. Long outputs are cut to their first TRANSCRIPT_LINES lines, as an agent's shell
        tool returns them."""
        for name, steps in TRANSCRIPTS.items():
            parts = []
            for kind, output in steps:
                if (kind, output) not in self.commands:
                    continue
                command, data = self.commands[(kind, output)]
                lines = data.decode("utf-8", "replace").splitlines(keepends=True)
                parts.append(f"$ {command}\n" + "".join(lines[:TRANSCRIPT_LINES]))
            if len(parts) >= 3:
                (self.out / f"transcript__{name}.txt").write_text("".join(parts))
                self.written += 1
            else:
                print(f"skipped transcript/{name}: only {len(parts)} of its commands ran here", file=sys.stderr)

    def write_files(self, base: pathlib.Path, files: dict):
        for rel, text in files.items():
            path = base / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(textwrap.dedent(text).lstrip("\n"))


def git_outputs(w: Workload):
    repo = ROOT
    w.run("git", "log_oneline", ["git", "-C", str(repo), "log", "--oneline", "-n", "200"])
    w.run("git", "log_medium", ["git", "-C", str(repo), "log", "-n", "40"])
    w.run("git", "log_stat", ["git", "-C", str(repo), "log", "--stat", "-n", "60"])
    w.run("git", "log_patch", ["git", "-C", str(repo), "log", "-p", "-n", "25"])
    w.run("git", "show_head", ["git", "-C", str(repo), "show", "HEAD~2"])
    w.run("git", "diff_range", ["git", "-C", str(repo), "diff", "HEAD~30", "HEAD", "--", "src"])
    w.run("git", "diff_stat", ["git", "-C", str(repo), "diff", "--stat", "HEAD~100", "HEAD"])
    w.run("git", "blame", ["git", "-C", str(repo), "blame", "src/api/api.cpp"])
    w.run("git", "ls_files", ["git", "-C", str(repo), "ls-files"])
    # A working copy with changes of every kind.
    clone = w.scratch / "clone"
    subprocess.run(["git", "clone", "-q", "--depth", "5", f"file://{repo}", str(clone)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    (clone / "README.md").write_text((clone / "README.md").read_text() + "\nA new line.\n")
    (clone / "NOTES.txt").write_text("untracked notes\n")
    subprocess.run(["git", "-C", str(clone), "mv", "pyproject.toml", "pyproject2.toml"], check=True)
    for path in list((clone / "src" / "api").iterdir()):
        path.write_text(path.read_text().replace("namespace", "namespace "))
    w.run("git", "status", ["git", "-C", str(clone), "status"])
    w.run("git", "status_short", ["git", "-C", str(clone), "status", "--short", "--branch"])
    w.run("git", "diff_worktree", ["git", "-C", str(clone), "diff"])
    w.run("git", "branch_vv", ["git", "-C", str(repo), "branch", "-vv", "-a"])


def pytest_outputs(w: Workload):
    proj = w.scratch / "pyproj"
    w.write_files(proj, {
        "cart.py": '''
            class Cart:
                def __init__(self):
                    self.items = []

                def add(self, name, price, quantity=1):
                    if quantity <= 0:
                        raise ValueError(f"quantity must be positive, got {quantity}")
                    self.items.append((name, price, quantity))

                def total(self):
                    return sum(price * quantity for _, price, quantity in self.items)
            ''',
        "tests/test_cart.py": '''
            import pytest
            from cart import Cart

            @pytest.mark.parametrize("n", range(120))
            def test_many_totals(n):
                c = Cart()
                c.add("x", n, 2)
                assert c.total() == 2 * n

            def test_total_wrong():
                c = Cart()
                c.add("apple", 3, 5)
                assert c.total() == 16

            def test_negative():
                Cart().add("pear", 1, -1)

            def test_lists():
                assert [1, 2, 3, 4] == [1, 2, 4, 4]
            ''',
        "tests/test_ok.py": '''
            import pytest
            from cart import Cart

            @pytest.mark.parametrize("n", range(400))
            def test_add(n):
                c = Cart()
                c.add("y", 1, n + 1)
                assert c.total() == n + 1
            ''',
    })
    py = shutil.which("python3") if shutil.which("pytest-3") is None else "/usr/bin/python3"
    env = {"PYTHONPATH": str(proj), "PYTHONDONTWRITEBYTECODE": "1"}
    for name, args in [("verbose_failing", ["-v"]), ("quiet_failing", ["-q"]), ("short_tb", ["--tb=short"]),
                       ("line_tb", ["--tb=line", "-rA"]), ("passing_verbose", ["-v", "tests/test_ok.py"])]:
        w.run("pytest", name, [py, "-m", "pytest", "-p", "no:cacheprovider", *args], cwd=proj, env=env)


def go_outputs(w: Workload):
    mod = w.scratch / "gomod"
    w.write_files(mod, {
        "go.mod": "module example.com/shop\n\ngo 1.19\n",
        "cart/cart.go": '''
            package cart

            type Item struct {
            	Name  string
            	Cents int
            }

            func Total(items []Item) int {
            	t := 0
            	for _, it := range items {
            		t += it.Cents
            	}
            	return t - 1
            }
            ''',
        "cart/cart_test.go": '''
            package cart

            import "testing"

            func TestTotal(t *testing.T) {
            	if got := Total([]Item{{"a", 1000}, {"b", 500}}); got != 1500 {
            		t.Errorf("Total() = %d, want 1500", got)
            	}
            }

            func TestIndex(t *testing.T) {
            	var items []Item
            	_ = items[3]
            }

            func TestMany(t *testing.T) {
            	for i := 0; i < 200; i++ {
            		t.Run("case", func(t *testing.T) { t.Logf("value %d", i) })
            	}
            }
            ''',
        "broken/broken.go": '''
            package broken

            func Use() int {
            	return undefinedGateway() + missing
            }
            ''',
    })
    env = {"GOFLAGS": "-mod=mod", "GOPROXY": "off", "GOCACHE": str(w.scratch / "gocache"),
           "GOPATH": str(w.scratch / "gopath")}
    w.run("go", "test_failing", ["go", "test", "./cart/"], cwd=mod, env=env)
    w.run("go", "test_verbose", ["go", "test", "-v", "./cart/"], cwd=mod, env=env)
    w.run("go", "test_json", ["go", "test", "-json", "./cart/"], cwd=mod, env=env)
    w.run("go", "build_error", ["go", "build", "./..."], cwd=mod, env=env)
    w.run("go", "vet", ["go", "vet", "./..."], cwd=mod, env=env)


def cargo_outputs(w: Workload):
    crate = w.scratch / "crate"
    w.write_files(crate, {
        "Cargo.toml": '[package]\nname = "shop"\nversion = "0.1.0"\nedition = "2021"\n',
        "src/lib.rs": '''
            pub fn total(items: &[u32]) -> u32 {
                items.iter().sum::<u32>() - 1
            }

            #[cfg(test)]
            mod tests {
                use super::*;
                #[test]
                fn sums() { assert_eq!(total(&[1000, 500]), 1500); }
                #[test]
                fn empty() { assert_eq!(total(&[1]), 0); }
                #[test]
                #[ignore]
                fn slow() {}
                #[test]
                fn one() { assert_eq!(1 + 1, 2); }
            }
            ''',
    })
    env = {"CARGO_TARGET_DIR": str(w.scratch / "cargo-target"), "CARGO_NET_OFFLINE": "true", "CARGO_TERM_COLOR": "never"}
    w.run("cargo", "test_failing", ["cargo", "test", "--offline"], cwd=crate, env=env)
    (crate / "src" / "lib.rs").write_text((crate / "src" / "lib.rs").read_text() + '''
pub fn name(id: u32) -> String {
    id
}

pub fn unused() { let x = 5; }
''')
    w.run("cargo", "build_error", ["cargo", "build", "--offline"], cwd=crate, env=env)


def node_outputs(w: Workload):
    here = pathlib.Path(__file__).resolve().parent
    w.run("npm", "ls_all", ["npm", "ls", "--all"], cwd=here)
    w.run("npm", "view", ["npm", "view", "gpt-tokenizer"], cwd=here)
    w.run("npm", "help_config", ["npm", "help", "config"], cwd=here)
    proj = w.scratch / "nodeproj"
    w.write_files(proj, {
        "test/orders.test.js": '''
            const test = require('node:test');
            const assert = require('node:assert');
            for (let i = 0; i < 50; i++) test(`order ${i} totals`, () => assert.strictEqual(i * 2, i + i));
            test('missing order', () => { assert.deepStrictEqual({ id: 3, lines: [] }, { id: 3, lines: [1] }); });
            test('throws', () => { JSON.parse('{bad'); });
            ''',
        "crash.js": '''
            function load(cfg) { return cfg.database.host; }
            function main() { return load({}); }
            main();
            ''',
    })
    w.run("node", "test_runner", ["node", "--test", "test/"], cwd=proj)
    w.run("node", "exception", ["node", "crash.js"], cwd=proj)


def pip_outputs(w: Workload):
    # The system interpreter's pip sees the Debian packages; the bench's own interpreter has few.
    py = "/usr/bin/python3" if pathlib.Path("/usr/lib/python3/dist-packages/pip").exists() else sys.executable
    w.run("pip", "list", [py, "-m", "pip", "list"])
    w.run("pip", "show", [py, "-m", "pip", "show", "-f", "pip"])
    w.run("pip", "install_fails", [py, "-m", "pip", "install", "--retries", "0", "--timeout", "2",
                                   "no-such-package-brevitron-bench"])
    w.run("pip", "freeze", [py, "-m", "pip", "freeze", "--all"])


def build_outputs(w: Workload):
    proj = w.scratch / "cproj"
    w.write_files(proj, {
        "CMakeLists.txt": '''
            cmake_minimum_required(VERSION 3.16)
            project(shop C)
            add_executable(shop main.c util.c)
            target_compile_options(shop PRIVATE -Wall -Wextra)
            ''',
        "main.c": '''
            #include <stdio.h>
            int helper(int);
            /* Error code only */
            int main(void) {
                int unused;
                printf("%d\\n", helper(2));
                return 0;
            }
            ''',
        "util.c": '''
            int helper(int x) {
                long y = x;
                if (y = 3) return (int)y;
                return undefined_symbol + x;
            }
            ''',
        "Makefile": "all: a.o b.o\n\na.o: main.c\n\tcc -Wall -c main.c -o a.o\n\nb.o: util.c\n\tcc -Wall -c util.c -o b.o\n",
    })
    w.run("gcc", "compile_errors", ["gcc", "-Wall", "-Wextra", "-c", "main.c", "util.c"], cwd=proj)
    w.run("clang", "compile_errors", ["clang", "-Wall", "-Wextra", "-c", "main.c", "util.c"], cwd=proj)
    w.run("make", "keep_going", ["make", "-k"], cwd=proj)
    w.run("cmake", "configure", ["cmake", "-S", ".", "-B", "build", "-G", "Ninja"], cwd=proj)
    w.run("cmake", "build_ninja", ["cmake", "--build", "build"], cwd=proj)
    # A warnings-only compile of C++ sources under strict warnings.
    sources = [str(ROOT / "src" / "core" / "common" / name) for name in ("md5.cpp", "huge_pages.cpp")]
    w.run("gcc", "strict_warnings_cpp", ["g++", "-std=c++23", "-fsyntax-only", "-Wall", "-Wextra", "-Wshadow",
                                         "-Wconversion", "-Wsign-conversion", f"-I{ROOT / 'src'}", *sources])


def listing_outputs(w: Workload):
    w.run("ls", "la_usr_bin", ["ls", "-la", "/usr/bin"])
    w.run("ls", "recursive_doc", ["ls", "-R", "/usr/share/doc"])
    w.run("ls", "la_etc", ["ls", "-la", "/etc"])
    w.run("find", "icons", ["find", "/usr/share/icons"])
    w.run("find", "repo_src", ["find", str(ROOT / "src"), "-name", "*.cpp"])
    w.run("find", "python_lib", ["find", "/usr/lib/python3", "-maxdepth", "3"])
    w.run("tree", "repo_src", ["tree", str(ROOT / "src")])
    w.run("du", "usr_share", ["du", "-h", "--max-depth=2", "/usr/share"])


def grep_outputs(w: Workload):
    w.run("grep", "repo_include", ["grep", "-rn", "#include", str(ROOT / "src" / "core")])
    w.run("grep", "python_def", ["grep", "-rn", "def __init__", "/usr/lib/python3/dist-packages"])
    w.run("grep", "return_in_api", ["grep", "-rn", "return", str(ROOT / "src" / "api")])
    w.run("grep", "files_only", ["grep", "-rl", "import", "/usr/lib/python3/dist-packages"])


def cat_outputs(w: Workload):
    candidates = [
        ("python_module", sorted(pathlib.Path("/usr/lib").glob("python3.*/json/decoder.py"))),
        ("python_large", sorted(pathlib.Path("/usr/lib").glob("python3.*/argparse.py"))),
        ("cpp_source", [ROOT / "src" / "core" / "compression_pipeline" / "pipeline.cpp"]),
        ("cpp_header", [ROOT / "src" / "core" / "text_slicer" / "text_slicer.hpp"]),
        ("cmake", [ROOT / "CMakeLists.txt"]),
        ("shell_script", [ROOT / "scripts" / "setup"]),
        ("nginx_conf", [pathlib.Path("/etc/nginx/nginx.conf")]),
        ("sshd_config", [pathlib.Path("/etc/ssh/sshd_config"), pathlib.Path("/etc/ssh/ssh_config")]),
        ("pyproject", [ROOT / "pyproject.toml"]),
        ("json_package", [pathlib.Path(__file__).resolve().parent / "package.json"]),
        ("yaml_file", sorted(pathlib.Path("/usr/share").glob("**/*.y*ml"), key=lambda p: -p.stat().st_size)[5:6]),
        ("markdown", [ROOT / "README.md"]),
    ]
    for name, paths in candidates:
        found = [p for p in paths if p.exists()]
        if found:
            w.run("cat", name, ["cat", str(found[0])])


def traceback_outputs(w: Workload):
    scripts = w.scratch / "tb"
    w.write_files(scripts, {
        "nested.py": '''
            import json

            def parse(text):
                return json.loads(text)

            def load(path):
                try:
                    return parse("{bad json")
                except ValueError as error:
                    raise RuntimeError(f"cannot load {path}") from error

            load("/etc/shop/config.json")
            ''',
        "recursion.py": '''
            def walk(n):
                return walk(n + 1)
            walk(0)
            ''',
        "Main.java": '''
            public class Main {
                static int parse(String s) { return Integer.parseInt(s); }
                public static void main(String[] args) {
                    try { parse("12x"); }
                    catch (NumberFormatException e) { throw new IllegalStateException("bad config", e); }
                }
            }
            ''',
    })
    w.run("python", "chained", [sys.executable, "nested.py"], cwd=scripts)
    w.run("python", "recursion", [sys.executable, "recursion.py"], cwd=scripts)
    if shutil.which("javac") and shutil.which("java"):
        subprocess.run(["javac", "Main.java"], cwd=scripts, check=False)
        w.run("java", "exception", ["java", "-cp", ".", "Main"], cwd=scripts)


def ci_outputs(w: Workload):
    """A GitHub Actions job log, as the web view downloads it, wrapping real pytest and make output."""
    pytest_out = w.out / "pytest__verbose_failing.txt"
    make_out = w.out / "make__keep_going.txt"
    if not pytest_out.exists() or not make_out.exists():
        print("skipped ci/github_actions: its inner outputs are missing", file=sys.stderr)
        return
    stamp = "2026-12-14T10:00:{:02d}.{:07d}Z "
    lines, n = [], 0

    def emit(text):
        nonlocal n
        for line in text.splitlines():
            lines.append(stamp.format(n // 1000 % 60, n % 10_000_000) + line)
            n += 1

    emit("Current runner version: '2.321.0'\n##[group]Operating System\nUbuntu\n24.04.1\nLTS\n##[endgroup]")
    emit("##[group]Run actions/checkout@v4\nwith:\n  repository: acme/shop\n##[endgroup]")
    emit("##[group]Run make -k\nmake -k\nshell: /usr/bin/bash -e {0}\n##[endgroup]")
    emit(make_out.read_text(errors="replace"))
    emit("##[error]Process completed with exit code 2.")
    emit("##[group]Run python -m pytest -v\npython -m pytest -v\n##[endgroup]")
    emit(pytest_out.read_text(errors="replace"))
    emit("##[error]Process completed with exit code 1.")
    emit("Post job cleanup.\nCleaning up orphan processes")
    (w.out / "ci__github_actions.txt").write_text("\n".join(lines) + "\n")
    w.written += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    for old in args.out.glob("*.txt"):
        old.unlink()
    with tempfile.TemporaryDirectory(prefix="brevitron-workload-") as scratch:
        w = Workload(args.out, pathlib.Path(scratch))
        for make in (git_outputs, pytest_outputs, go_outputs, cargo_outputs, node_outputs, pip_outputs,
                     build_outputs, listing_outputs, grep_outputs, cat_outputs, traceback_outputs, ci_outputs):
            make(w)
        w.with_command_lines()
        w.transcripts()
    print(f"{w.written} outputs in {args.out}")


if __name__ == "__main__":
    main()
