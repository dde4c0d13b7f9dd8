#!/bin/sh
# Regenerates the sweep_*.log(.gz) job logs: real runs made here of Debian's
# own test suites (pyflakes and h11, copied, with one assertion broken in the
# copy; dulwich's, which fails where no git daemon runs), of cargo test, go
# test -v, node's test runner (TAP and spec reporters) and make with gcc,
# inside the lines a GitLab runner, a GitHub Actions runner (its log as
# downloaded, with per-line timestamps) and Jenkins put around a job's script
# (written as those runners print them; no runner runs on this machine).
# Jobs pass and fail, at sizes under 2 KiB, around 200 KiB and above 1 MiB;
# sweep_pytest_v_824.txt is the bare `pytest -v` run of 824 tests, and
# sweep_bare_runs_{mid,large} the tools' outputs one after another. The facts
# (the tool's own final counts, every failing test id, failing error lines,
# the exit-code line, and no success claim for a failed job) go to the
# .facts files beside them.
# Usage: tests/data/ci_log/make_sweep_fixtures.sh [OUTDIR]   (writes next to
# this script by default; needs python3-pytest, python3-pyflakes, python3-h11,
# python3-dulwich, cargo, golang, nodejs, gcc and make)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

# ---- The tools' own output ----
# pytest -v of 824 tests of two real suites; one assertion of h11's broken in the copy.
cp -r /usr/lib/python3/dist-packages/pyflakes "$work/pyflakes"
cp -r /usr/lib/python3/dist-packages/h11 "$work/h11copy"
sed -i 's/assert str(e) == "foo"/assert str(e) == "bar"/' "$work/h11copy/tests/test_util.py"
(cd "$work" && /usr/bin/python3 -m pytest -p no:cacheprovider -v pyflakes/test h11copy/tests > "$work/pytest_v.txt" 2>&1) || true
# The same with every outcome in the short summary.
(cd "$work" && /usr/bin/python3 -m pytest -p no:cacheprovider -v -rA pyflakes/test h11copy/tests > "$work/pytest_ra.txt" 2>&1) || true
# A short failing pytest run: the one broken h11 test file.
(cd "$work" && /usr/bin/python3 -m pytest -p no:cacheprovider -q h11copy/tests/test_util.py > "$work/pytest_q.txt" 2>&1) || true
# A short passing one.
(cd "$work" && /usr/bin/python3 -m pytest -p no:cacheprovider -q h11copy/tests/test_headers.py > "$work/pytest_ok.txt" 2>&1) || true
# dulwich's suite, verbose: about 1,400 tests, many failing without git daemons.
(cd "$work" && timeout 600 /usr/bin/python3 -m pytest -p no:cacheprovider -v --pyargs dulwich.tests > "$work/dulwich.txt" 2>&1) || true
sed -i -e "s|$work|/builds/acme/shop|g" -e 's/ in [0-9.]*s\( ([0-9:]*)\)\?\( \|$\)/ in 4.20s\2/' \
  -e 's/^platform .*/platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0/' -e '/^plugins:/d' \
  -e 's/0x[0-9a-f]\{8,\}/0x7f00deadbeef/g' "$work"/pytest_*.txt "$work/dulwich.txt"

# cargo test of a crate with one failing test of three.
mkdir -p "$work/ledger/src"
cat > "$work/ledger/Cargo.toml" <<'SRC'
[package]
name = "ledger"
version = "0.1.0"
edition = "2021"
SRC
cat > "$work/ledger/src/lib.rs" <<'SRC'
pub fn balance(entries: &[i64]) -> i64 {
    entries.iter().filter(|e| **e > 0).sum()
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn sums_credits() {
        assert_eq!(balance(&[5, 7]), 12);
    }

    #[test]
    fn debits_count() {
        assert_eq!(balance(&[10, -4]), 6, "debits must lower the balance");
    }

    #[test]
    fn empty_is_zero() {
        assert_eq!(balance(&[]), 0);
    }
}
SRC
(cd "$work/ledger" && CARGO_TARGET_DIR="$work/target" cargo test --offline > "$work/cargo.txt" 2>&1) || true
sed -i -e "s|$work/ledger|/builds/acme/ledger|g" -e "s|$work|/builds/acme|g" -e 's/ in [0-9.]*s/ in 0.00s/' -e 's/(ledger-[0-9a-f]*)/(ledger-3f1c)/' \
  -e '/^\s*Compiling\|Finished\|Running/s/ in [0-9.]*s//' -e "s/' ([0-9]*) panicked/' (4806) panicked/" \
  "$work/cargo.txt"

# go test -v of a package whose two tests of four fail.
mkdir -p "$work/quota"
cat > "$work/quota/go.mod" <<'SRC'
module example.com/quota
go 1.19
SRC
cat > "$work/quota/quota.go" <<'SRC'
package quota

// Left is what remains of a quota after use.
func Left(quota, used int) int {
	if used > quota {
		return quota - used
	}
	return quota - used
}
SRC
cat > "$work/quota/quota_test.go" <<'SRC'
package quota

import "testing"

func TestLeftSome(t *testing.T) {
	if got := Left(10, 3); got != 7 {
		t.Errorf("Left(10, 3) = %d, want 7", got)
	}
}

func TestLeftOverdrawn(t *testing.T) {
	if got := Left(5, 9); got != 0 {
		t.Errorf("Left(5, 9) = %d, want 0", got)
	}
}

func TestLeftTable(t *testing.T) {
	for _, c := range []struct{ q, u, want int }{{1, 1, 0}, {2, 5, 0}, {9, 0, 9}} {
		t.Run("", func(t *testing.T) {
			if got := Left(c.q, c.u); got != c.want {
				t.Fatalf("Left(%d, %d) = %d, want %d", c.q, c.u, got, c.want)
			}
		})
	}
}

func TestLeftZero(t *testing.T) {
	if Left(0, 0) != 0 {
		t.Error("zero quota")
	}
}
SRC
(cd "$work/quota" && GOFLAGS=-mod=mod GOCACHE="$work/gocache" GOPATH="$work/gopath" go test -v ./... > "$work/go.txt" 2>&1) || true
sed -i -e 's/\t[0-9.]*s$/\t0.004s/' -e 's/([0-9.]*s)/(0.00s)/' "$work/go.txt"

# node's test runner, TAP and spec reporters: two of four tests fail.
mkdir -p "$work/orders"
cat > "$work/orders/orders.test.mjs" <<'SRC'
import { test } from 'node:test';
import assert from 'node:assert/strict';

const total = (items) => items.reduce((s, i) => s + i.price * i.qty, 0);

test('empty order totals zero', () => {
  assert.equal(total([]), 0);
});
test('quantities multiply', () => {
  assert.equal(total([{ price: 3, qty: 2 }]), 6);
});
test('missing order id rejected', () => {
  assert.throws(() => total(null), /order id required/);
});
test('discount applied', () => {
  assert.equal(total([{ price: 10, qty: 1 }]), 9, 'ten percent off');
});
SRC
(cd "$work/orders" && node --test --test-reporter=tap > "$work/node_tap.txt" 2>&1) || true
(cd "$work/orders" && node --test --test-reporter=spec > "$work/node_spec.txt" 2>&1) || true
sed -i -e "s|$work/orders|/builds/acme/orders|g" -e 's/duration_ms: [0-9.]*/duration_ms: 1.5/' \
  -e 's/duration_ms [0-9.]*/duration_ms 1200/' -e 's/([0-9.]*ms)/(1.5ms)/' "$work/node_tap.txt" "$work/node_spec.txt"

# make -k with gcc: two files with errors, one that builds.
mkdir -p "$work/calc/src"
printf 'int parse_digit(char c) {\n    return c - %s0%s\n}\n' "'" "'" > "$work/calc/src/parse.c"
printf 'int eval_sum(int a, int b) {\n    return a + b + missing_offset;\n}\n' > "$work/calc/src/eval.c"
printf 'int main(void) { return 0; }\n' > "$work/calc/src/main.c"
printf 'all: src/parse.o src/eval.o src/main.o\n%%.o: %%.c\n\tgcc -Wall -c $< -o $@\n' > "$work/calc/Makefile"
(cd "$work/calc" && make -k > "$work/make.txt" 2>&1) || true

# ---- The runners' lines around them ----
. "$here/job_wrappers.sh"

# Small jobs (under 2 KiB), failing and passing.
github_job "$work/sweep_github_cargo_failed.log" 101 "cargo test" "$work/cargo.txt"
github_job "$work/sweep_github_node_tap_failed.log" 1 "node --test --test-reporter=tap" "$work/node_tap.txt"
jenkins_job "$work/sweep_jenkins_node_spec_failed.log" 1 "node --test --test-reporter=spec" "$work/node_spec.txt"
jenkins_job "$work/sweep_jenkins_make_failed.log" 2 "make -k" "$work/make.txt"
github_job "$work/sweep_github_go_failed.log" 1 "go test -v ./..." "$work/go.txt"
jenkins_job "$work/sweep_jenkins_pytest_q_failed.log" 1 "python3 -m pytest -q h11copy/tests/test_util.py" "$work/pytest_q.txt"
gitlab_job "$work/sweep_gitlab_pytest_passed.log" 0 "python3 -m pytest -q h11copy/tests/test_headers.py" "$work/pytest_ok.txt"
# Around 200 KiB: pytest -v of 824 tests, twice, then go, cargo and node steps.
gitlab_job "$work/sweep_gitlab_pytest_v_failed.log" 1 "python3 -m pytest -v pyflakes/test h11copy/tests" "$work/pytest_v.txt" \
  "python3 -m pytest -v -rA pyflakes/test h11copy/tests" "$work/pytest_ra.txt" \
  "go test -v ./..." "$work/go.txt" "cargo test" "$work/cargo.txt"
github_job "$work/sweep_github_pytest_v_failed.log" 1 "node --test --test-reporter=spec" "$work/node_spec.txt" \
  "python3 -m pytest -v pyflakes/test h11copy/tests" "$work/pytest_v.txt" \
  "python3 -m pytest -v -rA pyflakes/test h11copy/tests" "$work/pytest_ra.txt"
# Above 1 MiB: dulwich's suite, then the others.
github_job "$work/sweep_github_dulwich_failed.log" 1 "make -k" "$work/make.txt" "go test -v ./..." "$work/go.txt" \
  "python3 -m pytest -v pyflakes/test h11copy/tests" "$work/pytest_v.txt" \
  "python3 -m pytest -v --pyargs dulwich.tests" "$work/dulwich.txt"
jenkins_job "$work/sweep_jenkins_dulwich_failed.log" 1 "python3 -m pytest -v --pyargs dulwich.tests" "$work/dulwich.txt" \
  "python3 -m pytest -v pyflakes/test h11copy/tests" "$work/pytest_v.txt" "cargo test" "$work/cargo.txt" \
  "python3 -m pytest -v -rA pyflakes/test h11copy/tests" "$work/pytest_ra.txt" "make -k" "$work/make.txt" \
  "python3 -m pytest -v -rA pyflakes/test h11copy/tests" "$work/pytest_ra.txt"
gitlab_job "$work/sweep_gitlab_dulwich_failed.log" 1 "python3 -m pytest -v pyflakes/test h11copy/tests" "$work/pytest_v.txt" \
  "python3 -m pytest -v --pyargs dulwich.tests" "$work/dulwich.txt" "node --test --test-reporter=tap" "$work/node_tap.txt" \
  "python3 -m pytest -v -rA pyflakes/test h11copy/tests" "$work/pytest_ra.txt" "go test -v ./..." "$work/go.txt" \
  "python3 -m pytest -v pyflakes/test h11copy/tests" "$work/pytest_v.txt"
# The tools' output one after another, with no runner's lines: a session
# cut where one tool's output ends, and the next one's begins.
cat "$work/pytest_v.txt" "$work/node_tap.txt" "$work/go.txt" "$work/node_spec.txt" "$work/cargo.txt" \
  > "$work/sweep_bare_runs_mid.txt"
cat "$work/dulwich.txt" "$work/node_tap.txt" "$work/go.txt" "$work/pytest_ra.txt" "$work/node_spec.txt" \
  "$work/cargo.txt" "$work/make.txt" "$work/pytest_v.txt" "$work/pytest_ra.txt" > "$work/sweep_bare_runs_large.txt"
cp "$work/pytest_v.txt" "$work/sweep_pytest_v_824.txt"

# ---- Facts ----
# facts OUT CODE TOOL...: the facts of OUT, a job ending with CODE (none for
# bare output), taken from the output of each TOOL it holds.
facts() {
  o=$1 code=$2; shift 2
  for tool in "$@"; do
    t="$work/$tool.txt"
    case $tool in
      pytest_*|dulwich)
        grep '^FAILED ' "$t" | sed 's/^FAILED \([^ ]*\).*/-\t-\t\1/'
        final=$(grep -E '^(=+ )?[0-9]+ (failed|passed)' "$t" | tail -1)
        n() { echo "$final" | grep -o "[0-9]* $1" | cut -d' ' -f1 || true; }
        f=$(n failed) p=$(n passed) k=$(n skipped)
        if [ -n "$f" ]; then
          printf -- '~\t-\t%s failed, %s passed|passed=%s failed=%s skipped=%s\n' "$f" "$p" "$p" "$f" "${k:-0}"
        else
          printf -- '~\t-\t%s passed|passed=%s failed=0\n' "$p" "$p"
        fi ;;
      go)
        grep -e '--- FAIL:' "$t" | sed 's/ (.*//; s/^ *//; s/^/-\t-\t/'
        printf -- 'quota_test.go\t13\tLeft(5, 9) = -4, want 0\nquota_test.go\t21\tLeft(2, 5) = -3, want 0\n' ;;
      cargo)
        printf -- '-\t-\ttests::debits_count\nsrc/lib.rs\t16\tdebits must lower the balance\n'
        printf -- '~\t-\t2 passed; 1 failed\n' ;;
      node_tap) grep '^not ok\|^# fail' "$t" | sed 's/^/-\t-\t/' ;;
      node_spec) grep '^✖ [a-z]' "$t" | sed 's/ (.*//; s/^/-\t-\t/' | sort -u ;;
      make) printf -- 'src/parse.c\t2\texpected\nsrc/eval.c\t2\tmissing_offset\n' ;;
    esac
  done > "$o.facts"
  case $code in
    -) ;;
    0) printf -- '!\t-\tstatus=failed\n' >> "$o.facts" ;;
    *) printf -- '~\t-\texit code %s|exit=%s\n!\t-\tstatus=success\n' "$code" "$code" >> "$o.facts" ;;
  esac
}
facts "$work/sweep_github_cargo_failed.log" 101 cargo
facts "$work/sweep_github_node_tap_failed.log" 1 node_tap
facts "$work/sweep_jenkins_node_spec_failed.log" 1 node_spec
facts "$work/sweep_jenkins_make_failed.log" 2 make
facts "$work/sweep_github_go_failed.log" 1 go
facts "$work/sweep_jenkins_pytest_q_failed.log" 1 pytest_q
facts "$work/sweep_gitlab_pytest_passed.log" 0 pytest_ok
facts "$work/sweep_gitlab_pytest_v_failed.log" 1 pytest_v pytest_ra go cargo
facts "$work/sweep_github_pytest_v_failed.log" 1 node_spec pytest_v pytest_ra
facts "$work/sweep_github_dulwich_failed.log" 1 make go pytest_v dulwich
facts "$work/sweep_jenkins_dulwich_failed.log" 1 dulwich pytest_v cargo pytest_ra make
facts "$work/sweep_gitlab_dulwich_failed.log" 1 pytest_v dulwich node_tap pytest_ra go
facts "$work/sweep_bare_runs_mid.txt" - pytest_v node_tap go node_spec cargo
facts "$work/sweep_bare_runs_large.txt" - dulwich node_tap go pytest_ra node_spec cargo make pytest_v
facts "$work/sweep_pytest_v_824.txt" - pytest_v
# Files above 100 KiB are kept gzipped.
for f in "$work"/sweep_*.log "$work"/sweep_*.txt; do
  if [ "$(wc -c < "$f")" -gt 102400 ]; then
    gzip -9n "$f"
    mv "$f.facts" "$f.gz.facts"
  fi
done
mkdir -p "$out"
rm -f "$out"/sweep_*
cp "$work"/sweep_* "$out/"
