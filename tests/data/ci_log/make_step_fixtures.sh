#!/bin/sh
# Regenerates job logs of several steps, where each failing step's tool prints
# its own failures: real output of flake8, make -k with gcc, go test, cargo
# test, pytest and cmake with ctest, made here, inside the lines a GitHub
# Actions runner (its log as downloaded, with per-line timestamps) and Jenkins
# put around each step (written as those runners print them; no runner runs
# on this machine).
#   job_github_ten_steps.log.gz  ten steps, about 500 KiB: a flake8 step, a
#                                make -k step, a go test step and a cargo test
#                                step fail (each followed by its own
#                                "Process completed with exit code N."); a
#                                long passing pytest step fills the job
#   job_github_go_failed.log     go test of two packages, one failing its
#                                tests and one not building (under 2 KiB)
#   job_jenkins_ctest_failed.log a Jenkins pipeline running cmake, a build and
#                                ctest with two failing tests
# Each output has a .facts file beside it.
# Usage: tests/data/ci_log/make_step_fixtures.sh   (writes next to this script;
# needs flake8, gcc, make, golang, cargo, python3-pytest, cmake and ninja)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="/root/.cargo/bin:$PATH" CARGO_HOME="$work/cargo" CARGO_TERM_COLOR=never TZ=UTC LC_ALL=C.UTF-8
export GOFLAGS=-mod=mod GOCACHE="$work/gocache" GOPATH="$work/gopath"
. "$here/../pytest/cart_suite.sh"

# --- the tools' outputs, each to $work/<name>.txt ---
mkdir -p "$work/src/shop" && cd "$work/src"
cat > shop/pricing.py <<'SRC'
import os
import sys


def price(base,rate):
    total = base * (1 + rate)
    return round(totl, 2)
SRC
cat > shop/__init__.py <<'SRC'
from shop.pricing import *
SRC
flake8 shop > "$work/flake8.txt" 2>&1 || true

mkdir -p "$work/src/calc" && cd "$work/src/calc"
cat > parse.c <<'SRC'
int parse_digit(char c) {
    return c - '0'
}
SRC
cat > eval.c <<'SRC'
int eval_sum(int a, int b) {
    return a + b + missing_offset;
}
SRC
cat > report.c <<'SRC'
#include <stdio.h>
void report(const char *name) {
    printf("%d\n", name);
    undeclared_flush(stdout);
}
SRC
cat > main.c <<'SRC'
int main(void) { return 0; }
SRC
printf 'all: parse.o eval.o report.o main.o\n%%.o: %%.c\n\tgcc -Wall -c $< -o $@\n' > Makefile
make -k > "$work/make.txt" 2>&1 || true

mkdir -p "$work/src/shop-go/cart" "$work/src/shop-go/gateway" && cd "$work/src/shop-go"
printf 'module example.com/shop\n\ngo 1.19\n' > go.mod
cat > cart/cart.go <<'SRC'
package cart

func Total(cents []int) int {
	t := 0
	for _, c := range cents {
		t += c
	}
	return t - 1
}
SRC
cat > cart/cart_test.go <<'SRC'
package cart

import "testing"

func TestTotal(t *testing.T) {
	if got := Total([]int{1000, 500}); got != 1500 {
		t.Errorf("Total() = %d, want 1500", got)
	}
}

func TestTotalEmpty(t *testing.T) {
	if got := Total(nil); got != 0 {
		t.Errorf("Total(nil) = %d, want 0", got)
	}
}
SRC
cat > gateway/gateway.go <<'SRC'
package gateway

func Charge(cents int) error {
	return undefinedGateway.Charge(cents)
}
SRC
go test ./... > "$work/go.txt" 2>&1 || true
sed -i -e 's/\t[0-9.]*s$/\t0.004s/' -e 's/([0-9.]*s)/(0.00s)/' "$work/go.txt"

cd "$work/src" && cargo new --lib --offline -q ledger && cd ledger
cat > src/lib.rs <<'SRC'
pub fn balance(entries: &[i64]) -> i64 {
    entries.iter().sum::<i64>() + 1
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn empty_is_zero() {
        assert_eq!(balance(&[]), 0);
    }

    #[test]
    fn credits_and_debits() {
        assert_eq!(balance(&[10, -4]), 6, "ledger out of balance");
    }

    #[test]
    fn positive() {
        assert!(balance(&[3]) > 0);
    }

    #[test]
    fn large() {
        assert!(balance(&[1 << 40]) > 0);
    }

    #[test]
    fn negative() {
        assert!(balance(&[-3]) < 0);
    }

    #[test]
    #[ignore]
    fn slow_audit() {}
}
SRC
RUST_BACKTRACE=0 cargo test --offline -- --test-threads=1 > "$work/cargo.txt" 2>&1 || true
sed -i -e "s|$work/src|/home/runner/work/shop/shop|g" -e 's/finished in [0-9.]*s/finished in 0.01s/' \
  -e 's/in [0-9.]*s$/in 0.52s/' -e "s/' ([0-9]*) panicked/' panicked/" \
  -e 's/(\(.*\)-[0-9a-f]\{16\})/(\1-0123456789abcdef)/' \
  -e 's|/rustc/[0-9a-f]*/|/rustc/0000000000000000000000000000000000000000/|' "$work/cargo.txt"

mkdir -p "$work/src/py/tests" && cd "$work/src/py"
write_cart_suite tests/test_cart.py 3600
sed -i '/^def test_discount_applies_once/,$d' tests/test_cart.py
/usr/bin/python3 -m pytest -v -p no:cacheprovider tests > "$work/pytest.txt" 2>&1 || true
sed -i -e "s|$work/src/py|/home/runner/work/shop/shop|g" -e 's/ in [0-9.]*s / in 4.20s /' "$work/pytest.txt"

mkdir -p "$work/src/vec" && cd "$work/src/vec"
cat > CMakeLists.txt <<'SRC'
cmake_minimum_required(VERSION 3.16)
project(vec C)
enable_testing()
add_executable(vec_test vec_test.c)
add_test(NAME vec_push COMMAND vec_test push)
add_test(NAME vec_grow COMMAND vec_test grow)
add_test(NAME vec_clear COMMAND vec_test clear)
SRC
cat > vec_test.c <<'SRC'
#include <stdio.h>
#include <string.h>
int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "grow") == 0) {
        fprintf(stderr, "vec_test.c:5: capacity 8 after growing from 4, want 16\n");
        return 1;
    }
    if (argc > 1 && strcmp(argv[1], "clear") == 0) {
        fprintf(stderr, "vec_test.c:9: length 3 after clear, want 0\n");
        return 1;
    }
    return 0;
}
SRC
cmake -G Ninja -S . -B build > "$work/cmake.txt" 2>&1
cmake --build build >> "$work/cmake.txt" 2>&1
(cd build && ctest --output-on-failure > "$work/ctest.txt" 2>&1) || true
for f in cmake ctest; do
  sed -i -e "s|$work/src/vec|/var/lib/jenkins/workspace/vec_main|g" -e 's/[0-9]*\.[0-9]* sec/0.01 sec/g' \
    -e 's/Total Test time (real) = *[0-9.]* sec/Total Test time (real) =   0.02 sec/' "$work/$f.txt"
done

# --- the runners' lines ---
# One GitHub step: its name, the command, the tool's output ($3) and, for an exit code $4, the runner's error.
step() {
  echo "##[group]Run $2"
  echo "$2"
  echo "shell: /usr/bin/bash -e {0}"
  echo "##[endgroup]"
  [ -z "$3" ] || cat "$3"
  [ -z "${4:-}" ] || echo "##[error]Process completed with exit code $4."
}
stamp() {
  awk '{ printf "2024-03-11T09:%02d:%02d.%07dZ %s\n", int(NR / 3600) % 60, int(NR / 60) % 60, NR, $0 }'
}

{
  echo "Current runner version: '2.314.1'"
  echo "##[group]Runner Image"
  echo "Image: ubuntu-22.04"
  echo "##[endgroup]"
  echo "##[group]Run actions/checkout@v4"
  echo "with:"
  echo "  repository: acme/shop"
  echo "##[endgroup]"
  echo "Syncing repository: acme/shop"
  echo "##[group]Run actions/setup-python@v5"
  echo "with:"
  echo "  python-version: 3.11"
  echo "##[endgroup]"
  echo "Successfully set up CPython (3.11.8)"
  step lint "flake8 shop" "$work/flake8.txt" 1
  step build "make -k -C calc" "$work/make.txt" 2
  step go "go test ./..." "$work/go.txt" 1
  step rust "cargo test -- --test-threads=1" "$work/cargo.txt" 101
  step py "python3 -m pytest -v tests" "$work/pytest.txt"
  echo "##[group]Run actions/upload-artifact@v4"
  echo "with:"
  echo "  name: reports"
  echo "##[endgroup]"
  echo "Artifact reports has been successfully uploaded! Final size is 4721 bytes."
  echo "Post job cleanup."
  echo "Cleaning up orphan processes"
} | stamp | gzip -9n > "$here/job_github_ten_steps.log.gz"
cat > "$here/job_github_ten_steps.log.gz.facts" <<'FACTS'
-	-	Run flake8 shop
-	-	Run make -k -C calc
-	-	Run go test ./...
-	-	Run cargo test -- --test-threads=1
-	-	Run python3 -m pytest -v tests
-	-	Run actions/upload-artifact@v4
shop/pricing.py	1	F401 'os' imported but unused
shop/pricing.py	7	F821 undefined name 'totl'
parse.c	2	expected
eval.c	2	missing_offset
report.c	4	undeclared_flush
report.c	3	Wformat
cart_test.go	7	Total() = 1499, want 1500
cart_test.go	13	Total(nil) = -1, want 0
gateway.go	4	undefined: undefinedGateway
-	-	credits_and_debits
-	-	ledger out of balance
-	-	test result: FAILED. 3 passed; 2 failed; 1 ignored
-	-	3600 passed
~	-	(exit code 1\.[\s\S]*){2}
~	-	exit code 2\.
~	-	exit code 101\.
!	-	status=success
FACTS

{
  echo "Current runner version: '2.314.1'"
  echo "##[group]Run actions/checkout@v4"
  echo "with:"
  echo "  repository: acme/shop"
  echo "##[endgroup]"
  step go "go test ./..." "$work/go.txt" 1
  echo "Post job cleanup."
} | stamp > "$here/job_github_go_failed.log"
cat > "$here/job_github_go_failed.log.facts" <<'FACTS'
-	-	Run go test ./...
-	-	TestTotal
-	-	TestTotalEmpty
cart_test.go	7	Total() = 1499, want 1500
cart_test.go	13	Total(nil) = -1, want 0
gateway.go	4	undefined: undefinedGateway
-	-	example.com/shop/cart
-	-	example.com/shop/gateway
~	-	exit code 1\.
!	-	status=success
FACTS

{
  echo "Started by user Dana Builder"
  echo "[Pipeline] Start of Pipeline"
  echo "[Pipeline] node"
  echo "Running on agent-linux-04 in /var/lib/jenkins/workspace/vec_main"
  echo "[Pipeline] {"
  echo "[Pipeline] stage"
  echo "[Pipeline] { (Build)"
  echo "[Pipeline] sh"
  echo "+ cmake -G Ninja -S . -B build"
  cat "$work/cmake.txt"
  echo "[Pipeline] }"
  echo "[Pipeline] // stage"
  echo "[Pipeline] stage"
  echo "[Pipeline] { (Test)"
  echo "[Pipeline] sh"
  echo "+ ctest --output-on-failure"
  cat "$work/ctest.txt"
  echo "[Pipeline] }"
  echo "[Pipeline] // stage"
  echo "[Pipeline] }"
  echo "[Pipeline] // node"
  echo "[Pipeline] End of Pipeline"
  echo "ERROR: script returned exit code 8"
  echo "Finished: FAILURE"
} > "$here/job_jenkins_ctest_failed.log"
cat > "$here/job_jenkins_ctest_failed.log.facts" <<'FACTS'
~	-	n=Test st=failed|\{ \(Test\)
-	-	vec_grow
-	-	vec_clear
vec_test.c	5	capacity 8 after growing from 4, want 16
vec_test.c	9	length 3 after clear, want 0
-	-	33% tests passed, 2 tests failed out of 3
~	-	script returned exit code 8|exit=8
~	-	Finished: FAILURE|status=failed
!	-	Start_of_Pipeline
!	-	Start of Pipeline vec
FACTS
