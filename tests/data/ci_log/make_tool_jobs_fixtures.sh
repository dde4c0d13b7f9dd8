#!/bin/sh
# Regenerates the tooljob_*.log(.gz) job logs: real runs made here of cargo
# (a build with errors and warnings, `test --no-fail-fast` with panics, 2,500
# tests), go (build, vet, `test ./...` of several packages, 3,000 subtests),
# javac and java, npm (node's runner, an install failing offline), `make -k
# -j4` and `cmake --build` with ninja over C files with errors, pytest (-x,
# -q, --tb=line, -rA, -v, with skips, xfail, a setup error and a collection
# error; 4,000 and 12,000 cases) and `unittest -v`, inside the lines GitLab,
# GitHub Actions, Jenkins, Azure Pipelines, Travis CI, Buildkite and CircleCI
# put around a job's script (job_wrappers.sh). Jobs pass and fail, at sizes
# under 2 KiB, around 200 KiB and above 1 MiB. The facts (the tools' own
# counts, every failing test id, error lines with their places, the exit
# code, and no success claim for a failed job) go to the .facts files beside
# them.
# Usage: tests/data/ci_log/make_tool_jobs_fixtures.sh [OUTDIR]   (writes next
# to this script by default; needs cargo, golang, default-jdk, nodejs, npm,
# gcc, make, cmake, ninja and python3-pytest; no network)
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8
unset RUST_BACKTRACE

# ---- The tools' own output ----

# ---- cargo: a workspace whose core crate builds with warnings and whose app crate has errors
mkdir -p "$work"/meter/core/src "$work"/meter/app/src "$work"/meter/app/tests
printf '[workspace]\nmembers = ["core", "app"]\nresolver = "2"\n' > "$work"/meter/Cargo.toml
printf '[package]\nname = "meter-core"\nversion = "0.1.0"\nedition = "2021"\n' > "$work"/meter/core/Cargo.toml
printf '[package]\nname = "meter-app"\nversion = "0.1.0"\nedition = "2021"\n[dependencies]\nmeter-core = { path = "../core" }\n' > "$work"/meter/app/Cargo.toml
cat > "$work"/meter/core/src/lib.rs <<'SRC'
use std::collections::HashMap;

pub struct Reading { pub watts: u32 }

pub fn total(readings: &[Reading]) -> u64 {
    let scale = 10;
    readings.iter().map(|r| u64::from(r.watts)).sum()
}

pub fn peak(readings: &[Reading]) -> u32 {
    readings.iter().map(|r| r.watts).max().unwrap_or(0)
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn total_adds_watts() {
        assert_eq!(total(&[Reading { watts: 3 }, Reading { watts: 4 }]), 7);
    }

    #[test]
    fn peak_of_nothing_is_zero() {
        assert_eq!(peak(&[]), 0);
    }

    #[test]
    fn peak_picks_largest() {
        let r = [Reading { watts: 3 }, Reading { watts: 9 }];
        assert_eq!(peak(&r), 3, "peak must be the largest reading");
    }
}
SRC
cat > "$work"/meter/app/src/lib.rs <<'SRC'
use meter_core::{peak, Reading};

pub fn report(readings: &[Reading]) -> String {
    let p: u32 = peak(readings);
    format!("peak {p} W")
}

pub fn parse(line: &str) -> Reading {
    Reading { watts: line.trim().parse().expect("watts must be a number") }
}
SRC
cat > "$work"/meter/app/tests/parse.rs <<'SRC'
use meter_app::{parse, report};

#[test]
fn parses_plain_number() {
    assert_eq!(parse("42").watts, 42);
}

#[test]
fn rejects_words() {
    parse("forty");
}

#[test]
fn reports_peak() {
    assert_eq!(report(&[parse("5")]), "peak 5 W");
}
SRC
(cd "$work/meter" && CARGO_TARGET_DIR="$work"/target cargo test --offline --no-fail-fast > "$work"/cargo_nff.txt 2>&1) || true
# The core crate's tests alone: a short run with its one panic.
(cd "$work/meter" && CARGO_TARGET_DIR="$work"/target cargo test --offline -p meter-core --lib > "$work"/cargo_core_test.txt 2>&1) || true
# The app crate broken, for cargo build.
cat > "$work"/meter/app/src/lib.rs <<'SRC'
use meter_core::{peak, Reading};

pub fn report(readings: &[Reading]) -> String {
    let p: u64 = peak(readings);
    format!("peak {p} W")
}

pub fn parse(line: &str) -> Reading {
    Reading { watts: line.trim().parse().expect("watts must be a number"), unit: "W" }
}
SRC
(cd "$work/meter" && CARGO_TARGET_DIR="$work"/target cargo build --offline > "$work"/cargo_build.txt 2>&1) || true
# The core crate alone builds, with its two warnings.
(cd "$work/meter" && CARGO_TARGET_DIR="$work"/target cargo build --offline -p meter-core > "$work"/cargo_ok.txt 2>&1) || true
sed -i -e "s|$work|/builds/acme|g" -e 's/ in [0-9.]*s$/ in 0.50s/' -e "s/' ([0-9]*) panicked/' (4806) panicked/" \
  "$work"/cargo_nff.txt "$work"/cargo_core_test.txt "$work"/cargo_build.txt "$work"/cargo_ok.txt

# ---- go: a module of three packages; one has a vet finding, one a failing test; then a build error
mkdir -p "$work"/shop/cart "$work"/shop/price "$work"/shop/stock
printf 'module example.com/shop\ngo 1.19\n' > "$work"/shop/go.mod
cat > "$work"/shop/cart/cart.go <<'SRC'
package cart

import "fmt"

// Line is one item of a cart.
type Line struct {
	SKU string
	Qty int
}

// Describe names a line for a receipt.
func Describe(l Line) string {
	return fmt.Sprintf("%s x%d", l.SKU)
}
SRC
cat > "$work"/shop/cart/cart_test.go <<'SRC'
package cart

import "testing"

func TestDescribe(t *testing.T) {
	if Describe(Line{"A1", 2}) == "" {
		t.Error("empty")
	}
}
SRC
cat > "$work"/shop/price/price.go <<'SRC'
package price

// WithTax adds tax in basis points to a price in cents.
func WithTax(cents, bp int) int {
	return cents + cents*bp/1000
}
SRC
cat > "$work"/shop/price/price_test.go <<'SRC'
package price

import "testing"

func TestWithTaxZero(t *testing.T) {
	if got := WithTax(100, 0); got != 100 {
		t.Errorf("WithTax(100, 0) = %d, want 100", got)
	}
}

func TestWithTaxTwenty(t *testing.T) {
	if got := WithTax(1000, 2000); got != 1200 {
		t.Errorf("WithTax(1000, 2000) = %d, want 1200", got)
	}
}
SRC
cat > "$work"/shop/stock/stock.go <<'SRC'
package stock

// Left is what stays on the shelf.
func Left(have, sold int) int { return have - sold }
SRC
cat > "$work"/shop/stock/stock_test.go <<'SRC'
package stock

import "testing"

func TestLeft(t *testing.T) {
	if Left(5, 2) != 3 {
		t.Fatal("wrong")
	}
}
SRC
goenv() { (cd "$work"/shop && GOFLAGS=-mod=mod GOCACHE="$work"/gocache GOPATH="$work"/gopath "$@"); }
goenv go vet ./... > "$work"/go_vet.txt 2>&1 || true
goenv go test ./... > "$work"/go_test_pkgs.txt 2>&1 || true
goenv go test ./stock/ ./price/ -run 'TestLeft|TestWithTaxZero' > "$work"/go_ok.txt 2>&1 || true
printf 'package stock\n\n// Left is what stays on the shelf.\nfunc Left(have, sold int) int { return have - sold + undefinedBonus }\n\nfunc Bad() string { return 3 }\n' > "$work"/shop/stock/stock.go
goenv go build ./... > "$work"/go_build.txt 2>&1 || true
sed -i -e 's/\t[0-9.]*s$/\t0.004s/' -e 's/([0-9.]*s)/(0.00s)/' "$work"/go_test_pkgs.txt "$work"/go_ok.txt

# ---- java: javac of a broken file, and an exception
mkdir -p "$work"/inv/src/com/acme/inv
cat > "$work"/inv/src/com/acme/inv/Ledger.java <<'SRC'
package com.acme.inv;

import java.util.List;
import java.util.Map;

public class Ledger {
    private final Map<String, Integer> counts;

    public Ledger(Map<String, Integer> counts) {
        this.counts = counts;
    }

    public int total() {
        int sum = 0;
        for (int c : counts.values()) sum += c;
        return sum
    }

    public String name(int id) {
        return lookup(id);
    }
}
SRC
(cd "$work"/inv && javac -d out src/com/acme/inv/Ledger.java > "$work"/javac.txt 2>&1) || true
cat > "$work"/inv/src/com/acme/inv/Ledger.java <<'SRC'
package com.acme.inv;

import java.util.HashMap;
import java.util.Map;

public class Ledger {
    private final Map<String, Integer> counts;

    public Ledger(Map<String, Integer> counts) {
        this.counts = counts;
    }

    public int take(String sku, int n) {
        int have = counts.get(sku);
        if (n > have) throw new IllegalStateException("only " + have + " of " + sku + " left, asked " + n);
        counts.put(sku, have - n);
        return have - n;
    }

    public static void main(String[] args) {
        Map<String, Integer> m = new HashMap<>();
        m.put("A1", 3);
        Ledger l = new Ledger(m);
        System.out.println("left " + l.take("A1", 2));
        System.out.println("left " + l.take("A1", 2));
    }
}
SRC
(cd "$work"/inv && javac -d out src/com/acme/inv/Ledger.java && java -cp out com.acme.inv.Ledger > "$work"/java_exc.txt 2>&1) || true

# ---- node: npm test with node's runner, a failing npm install offline
mkdir -p "$work"/cartjs/test
cat > "$work"/cartjs/package.json <<'SRC'
{ "name": "cartjs", "version": "1.0.0", "private": true, "scripts": { "test": "node --test test/" },
  "dependencies": { "left-pad-strict-acme": "^1.0.0" } }
SRC
cat > "$work"/cartjs/test/cart.test.js <<'SRC'
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const total = (xs) => xs.reduce((s, x) => s + x.cents * x.qty, 0);
describe('cart totals', () => {
  test('empty cart is zero', () => assert.equal(total([]), 0));
  test('two lines add up', () => assert.equal(total([{ cents: 250, qty: 2 }, { cents: 100, qty: 1 }]), 600));
  test('negative quantity refused', () => assert.throws(() => total([{ cents: 1, qty: -1 }]), /quantity/));
});
test('skipped for now', { skip: 'needs tax tables' }, () => {});
SRC
(cd "$work"/cartjs && npm test > "$work"/npm_test.txt 2>&1) || true
(cd "$work"/cartjs && npm install --registry=https://registry.invalid/ --cache="$work"/npmcache --no-audit --no-fund --fetch-retries=0 > "$work"/npm_install.txt 2>&1) || true
sed -i -e "s|$work|/builds/acme|g" -e 's/duration_ms:\? [0-9.]*/duration_ms: 1.5/' -e 's/([0-9.]*ms)/(1.5ms)/' \
  -e 's/[0-9]\{4\}-[0-9-]*T[0-9_:.-]*Z-debug-0.log/2024-03-11T09_00_00_000Z-debug-0.log/' "$work"/npm_test.txt "$work"/npm_install.txt

# ---- make -k -j4 with interleaved gcc errors; cmake --build with ninja
mkdir -p "$work"/calc/src
for i in 1 2 3 4 5 6; do
  case $i in
    1) printf '#include <stdio.h>\nint f%d(int x) {\n    return x * 2\n}\n' $i ;;
    3) printf 'int f%d(int x) {\n    int unused;\n    return x + missing_%d;\n}\n' $i $i ;;
    5) printf 'int f%d(const char *s) {\n    return s[0] + undeclared_call(s);\n}\nvoid g%d(void) { int *p = 3; (void)p; }\n' $i $i ;;
    *) printf 'int f%d(int x) { return x + %d; }\n' $i $i ;;
  esac > "$work"/calc/src/m$i.c
done
printf 'SRCS := $(wildcard src/*.c)\nall: $(SRCS:.c=.o)\n%%.o: %%.c\n\tgcc -Wall -c $< -o $@\n' > "$work"/calc/Makefile
(cd "$work"/calc && make -k -j4 > "$work"/make_j4.txt 2>&1) || true
printf 'cmake_minimum_required(VERSION 3.13)\nproject(calc C)\nadd_library(calc src/m1.c src/m2.c src/m3.c src/m4.c src/m5.c src/m6.c)\n' > "$work"/calc/CMakeLists.txt
(cd "$work"/calc && cmake -S . -B build -G Ninja > /dev/null 2>&1 && cmake --build build -- -k 0 > "$work"/cmake_ninja.txt 2>&1) || true
sed -i -e "s|$work|/builds/acme|g" "$work"/make_j4.txt "$work"/cmake_ninja.txt

# ---- pytest in several modes, unittest -v
mkdir -p "$work"/pyproj/tests
cat > "$work"/pyproj/tests/test_orders.py <<'SRC'
import pytest

def total(items):
    return sum(p * q for p, q in items)

def test_empty():
    assert total([]) == 0

def test_two_items():
    assert total([(3, 2), (1, 1)]) == 8, "3*2 + 1*1"

@pytest.mark.parametrize("p,q,want", [(1, 1, 1), (2, 3, 6), (5, 0, 1)])
def test_line(p, q, want):
    assert total([(p, q)]) == want

@pytest.mark.skip(reason="tax tables not loaded")
def test_tax():
    pass

@pytest.mark.xfail(reason="rounding is known wrong")
def test_rounding():
    assert round(2.675, 2) == 2.68

@pytest.fixture
def db():
    raise RuntimeError("database unavailable")

def test_with_db(db):
    pass
SRC
cat > "$work"/pyproj/tests/test_broken_import.py <<'SRC'
import orders_missing_module

def test_never():
    pass
SRC
cat > "$work"/pyproj/tests/test_ok.py <<'SRC'
def test_a():
    assert 1 + 1 == 2
SRC
py() { (cd "$work"/pyproj && /usr/bin/python3 -m pytest -p no:cacheprovider "$@"); }
py -x tests > "$work"/pytest_x.txt 2>&1 || true
py -q tests > "$work"/pytest_q2.txt 2>&1 || true
py --tb=line tests/test_orders.py tests/test_ok.py > "$work"/pytest_tbline.txt 2>&1 || true
py -rA tests/test_orders.py > "$work"/pytest_ra2.txt 2>&1 || true
py -q tests/test_ok.py > "$work"/pytest_ok2.txt 2>&1 || true
cat > "$work"/pyproj/test_units.py <<'SRC'
import unittest

class Stock(unittest.TestCase):
    def test_take(self):
        self.assertEqual(5 - 2, 3)

    def test_take_too_many(self):
        self.assertEqual(max(0, 2 - 5), -3, "stock cannot go below zero")

    @unittest.skip("warehouse API offline")
    def test_remote(self):
        pass

    def test_error(self):
        {}["missing-sku"]

if __name__ == "__main__":
    unittest.main()
SRC
(cd "$work"/pyproj && /usr/bin/python3 -m unittest -v test_units > "$work"/unittest_v.txt 2>&1) || true
sed -i -e "s|$work|/builds/acme|g" -e 's/ in [0-9.]*s\( ([0-9:]*)\)\?\( \|$\)/ in 0.12s\2/' -e 's/^Ran \([0-9]*\) tests in [0-9.]*s/Ran \1 tests in 0.002s/' \
  -e 's/^platform .*/platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0/' -e '/^plugins:/d' "$work"/pytest_*.txt "$work"/unittest_v.txt
# pytest -v of many parametrised cases: three fail, some skip, one xfails
mkdir -p "$work"/bigpy/tests
cat > "$work"/bigpy/tests/test_codes.py <<'SRC'
import pytest

def checksum(n):
    return sum(int(d) for d in str(n)) % 10

@pytest.mark.parametrize("n", range(NCASES))
def test_checksum_in_range(n):
    if n in (417, 2203, 3999):
        assert checksum(n) == 11, f"checksum of {n} out of range"
    if n % 997 == 5:
        pytest.skip("slow path disabled")
    assert 0 <= checksum(n) < 10

@pytest.mark.xfail(reason="negative codes unsupported")
def test_negative():
    checksum(-1)
SRC
for n in 4000 12000; do
  sed "s/NCASES/$n/" "$work"/bigpy/tests/test_codes.py > "$work"/bigpy/tests/test_codes_$n.py
done
rm "$work"/bigpy/tests/test_codes.py
(cd "$work"/bigpy && /usr/bin/python3 -m pytest -p no:cacheprovider -v tests/test_codes_4000.py > "$work"/pytest_v4000.txt 2>&1) || true
(cd "$work"/bigpy && /usr/bin/python3 -m pytest -p no:cacheprovider -v -rA tests/test_codes_12000.py > "$work"/pytest_ra12000.txt 2>&1) || true
# A passing session of 14,000 cases: no case fails.
sed -e 's/(417, 2203, 3999)/()/' "$work"/bigpy/tests/test_codes_12000.py | sed 's/range(12000)/range(14000)/' > "$work"/bigpy/tests/test_codes_pass.py
(cd "$work"/bigpy && /usr/bin/python3 -m pytest -p no:cacheprovider -v tests/test_codes_pass.py > "$work"/pytest_v_pass.txt 2>&1) || true
sed -i -e "s|$work|/builds/acme|g" -e 's/ in [0-9.]*s\( ([0-9:]*)\)\?\( \|$\)/ in 4.20s\2/' \
  -e 's/^platform .*/platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0/' -e '/^plugins:/d' "$work"/pytest_v4000.txt "$work"/pytest_ra12000.txt "$work"/pytest_v_pass.txt
# cargo test of 2500 tests, one panics
mkdir -p "$work"/codes/src
printf '[package]\nname = "codes"\nversion = "0.1.0"\nedition = "2021"\n' > "$work"/codes/Cargo.toml
{
  echo 'pub fn checksum(n: u64) -> u64 { n.to_string().bytes().map(|b| u64::from(b - b'"'"'0'"'"')).sum::<u64>() % 10 }'
  echo '#[cfg(test)]'
  echo 'mod tests {'
  echo '    use super::*;'
  i=0; while [ $i -lt 2500 ]; do
    if [ $i = 1234 ]; then echo "    #[test] fn code_$i() { assert!(checksum($i) > 9, \"checksum of $i must exceed 9\"); }"
    else echo "    #[test] fn code_$i() { assert!(checksum($i) < 10); }"; fi
    i=$((i+1))
  done
  echo '}'
} > "$work"/codes/src/lib.rs
(cd "$work"/codes && CARGO_TARGET_DIR="$work"/target cargo test --offline > "$work"/cargo_many.txt 2>&1) || true
sed -i -e "s|$work/codes|/builds/acme/codes|g" -e "s|$work|/builds/acme|g" -e 's/ in [0-9.]*s$/ in 0.05s/' -e 's/(codes-[0-9a-f]*)/(codes-3f1c)/' \
  -e "s/' ([0-9]*) panicked/' (4806) panicked/" "$work"/cargo_many.txt
# go test -v ./... of two packages, 3000 subtests, two fail
mkdir -p "$work"/gobig/codes "$work"/gobig/util
printf 'module example.com/gobig\ngo 1.19\n' > "$work"/gobig/go.mod
printf 'package codes\n\nfunc Sum(n int) int { s := 0; for n > 0 { s += n %% 10; n /= 10 }; return s %% 10 }\n' > "$work"/gobig/codes/codes.go
cat > "$work"/gobig/codes/codes_test.go <<'SRC'
package codes

import (
	"fmt"
	"testing"
)

func TestSumRange(t *testing.T) {
	for n := 0; n < 3000; n++ {
		n := n
		t.Run(fmt.Sprint(n), func(t *testing.T) {
			if n == 1717 || n == 2890 {
				t.Errorf("Sum(%d) = %d, want a code above 9", n, Sum(n))
			}
		})
	}
}
SRC
printf 'package util\n\nfunc Two() int { return 2 }\n' > "$work"/gobig/util/util.go
printf 'package util\n\nimport "testing"\n\nfunc TestTwo(t *testing.T) {\n\tif Two() != 2 {\n\t\tt.Fatal("two")\n\t}\n}\n' > "$work"/gobig/util/util_test.go
(cd "$work"/gobig && GOFLAGS=-mod=mod GOCACHE="$work"/gocache GOPATH="$work"/gopath go test -v ./... > "$work"/go_many.txt 2>&1) || true
sed -i -e 's/\t[0-9.]*s$/\t0.004s/' -e 's/([0-9.]*s)/(0.00s)/' "$work"/go_many.txt
# node's runner, spec reporter, 3000 tests, two fail
mkdir -p "$work"/nodebig
cat > "$work"/nodebig/codes.test.mjs <<'SRC'
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
const sum = (n) => String(n).split('').reduce((s, d) => s + Number(d), 0) % 10;
describe('checksums', () => {
  for (let n = 0; n < 3000; n++) {
    test(`code ${n}`, () => assert.ok(n === 811 || n === 2402 ? sum(n) > 9 : sum(n) < 10, `checksum of ${n}`));
  }
});
SRC
(cd "$work"/nodebig && node --test --test-reporter=spec > "$work"/node_spec_many.txt 2>&1) || true
sed -i -e "s|$work|/builds/acme|g" -e 's/duration_ms [0-9.]*/duration_ms 1200/' -e 's/([0-9.]*ms)/(1.5ms)/' "$work"/node_spec_many.txt

# ---- Facts ----
# tool_facts TOOL: the facts of the output of TOOL (the tool's own counts, failing test ids, error lines).
tool_facts() {
  t="$work/$1.txt"
  case $1 in
    pytest_*)
      grep '^\(FAILED\|ERROR\) ' "$t" | sed 's/^[A-Z]* \([^ ]*\).*/-\t-\t\1/'
      final=$(grep -E '^(=+ )?[0-9]+ (failed|passed|error)' "$t" | tail -1 | sed 's/^=* *//; s/ in [0-9.]*s.*//')
      n() { echo "$final" | grep -o "[0-9]* $1" | cut -d' ' -f1 || true; }
      p=$(n passed) f=$(n failed)
      printf -- '~\t-\t%s|passed=%s failed=%s\n' "$final" "${p:-0}" "${f:-0}" ;;
    unittest_v)
      printf -- '-\t-\tFAIL: test_take_too_many\n-\t-\tERROR: test_error\n-\t-\tFAILED (failures=1, errors=1, skipped=1)\n'
      printf -- '-\t-\tKeyError: '"'"'missing-sku'"'"'\ntest_units.py\t8\tstock cannot go below zero\n' ;;
    cargo_build)
      printf -- 'app/src/lib.rs\t4\tmismatched types\napp/src/lib.rs\t9\thas no field named `unit`\n'
      printf -- '-\t-\tcould not compile `meter-app`\n' ;;
    cargo_nff)
      printf -- '-\t-\trejects_words\n-\t-\ttests::peak_picks_largest\n-\t-\t2 targets failed\n'
      printf -- 'app/src/lib.rs\t9\twatts must be a number\ncore/src/lib.rs\t31\tpeak must be the largest reading\n' ;;
    cargo_core_test)
      printf -- '-\t-\ttests::peak_picks_largest\ncore/src/lib.rs\t31\tpeak must be the largest reading\n'
      printf -- '~\t-\t2 passed; 1 failed\n' ;;
    cargo_many) printf -- '-\t-\ttests::code_1234\n-\t-\tchecksum of 1234 must exceed 9\n~\t-\t2499 passed; 1 failed\n' ;;
    go_vet) printf -- 'cart/cart.go\t13\tfmt.Sprintf format %%d reads arg #2\n' ;;
    go_test_pkgs)
      printf -- 'cart/cart.go\t13\tfmt.Sprintf format %%d reads arg #2\n-\t-\texample.com/shop/cart [build failed]\n'
      printf -- '-\t-\t--- FAIL: TestWithTaxTwenty\nprice_test.go\t13\tWithTax(1000, 2000) = 3000, want 1200\n'
      printf -- '~\t-\tFAIL\\s+example.com/shop/price\n' ;;
    go_build) printf -- 'stock/stock.go\t4\tundefined: undefinedBonus\nstock/stock.go\t6\tcannot use 3\n' ;;
    go_many)
      printf -- '-\t-\t--- FAIL: TestSumRange/1717\n-\t-\t--- FAIL: TestSumRange/2890\n'
      printf -- 'codes_test.go\t13\tSum(1717) = 6, want a code above 9\n~\t-\tFAIL\\s+example.com/gobig/codes\n' ;;
    javac) printf -- "src/com/acme/inv/Ledger.java\t16\t';' expected\n-\t-\t1 error\n" ;;
    java_exc)
      printf -- '-\t-\tjava.lang.IllegalStateException: only 1 of A1 left, asked 2\n'
      printf -- 'Ledger.java\t15\tcom.acme.inv.Ledger.take\n' ;;
    npm_test) printf -- '-\t-\tnot ok 3 - negative quantity refused\n-\t-\tMissing expected exception.\n-\t-\t# fail 1\n' ;;
    npm_install) printf -- '-\t-\tnpm error code ENOTFOUND\n-\t-\tgetaddrinfo ENOTFOUND registry.invalid\n' ;;
    make_j4)
      printf -- 'src/m3.c\t3\t‘missing_3’ undeclared\nsrc/m1.c\t3\texpected ‘;’ before ‘}’ token\n'
      printf -- '-\t-\tmake: *** [Makefile:4: src/m3.o] Error 1\n-\t-\tmake: *** [Makefile:4: src/m1.o] Error 1\n' ;;
    cmake_ninja)
      printf -- '-\t-\tFAILED: CMakeFiles/calc.dir/src/m3.c.o\n-\t-\tFAILED: CMakeFiles/calc.dir/src/m1.c.o\n'
      printf -- 'src/m3.c\t3\t‘missing_3’ undeclared\nsrc/m1.c\t3\texpected ‘;’ before ‘}’ token\n' ;;
    node_spec_many) printf -- '-\t-\tcode 811\n-\t-\tcode 2402\n~\t-\tfail 2\n' ;;
  esac
}

# ---- The runners' lines around them ----
. "$here/job_wrappers.sh"

# job WRAPPER OUT CODE (CMD BODY)...: the job, and its facts (see tool_facts) in OUT.facts.
job() {
  w=$1; shift
  "$w" "$@"
  o=$1 code=$2; shift 2
  while [ $# -gt 0 ]; do tool_facts "$(basename "$2" .txt)"; shift 2; done | sort -u > "$o.facts"
  if [ "$code" = 0 ]; then printf -- '!\t-\tstatus=failed\n' >> "$o.facts"
  else printf -- '~\t-\texit code .?%s|exit=%s|exited with (code |status )?.?%s\n!\t-\tstatus=success\n' "$code" "$code" "$code" >> "$o.facts"; fi
}
runners="gitlab_job gitlab_job_no_header gitlab_job_plain github_job github_job_plain jenkins_job azure_job travis_job buildkite_job circleci_job"
# runner N: the Nth runner (from 0, round the list).
runner() { echo $runners | tr ' ' '\n' | sed -n "$(( $1 % 10 + 1 ))p"; }

# Small jobs (under 2 KiB): each tool's run inside three of the runners' logs.
n=0
for run in cargo_core_test:101 cargo_build:101 cargo_ok:0 go_vet:1 go_test_pkgs:1 go_build:1 go_ok:0 javac:1 java_exc:1 npm_test:1 \
           npm_install:1 make_j4:2 cmake_ninja:1 pytest_x:1 pytest_q2:2 pytest_tbline:1 pytest_ok2:0 unittest_v:1; do
  tool=${run%%:*} code=${run#*:}
  [ "$code" = 0 ] && result=passed || result=failed
  case $tool in
    cargo_build) cmd="cargo build" ;;
    cargo_ok) cmd="cargo build -p meter-core" ;;
    cargo_core_test) cmd="cargo test -p meter-core --lib" ;;
    go_ok) cmd="go test ./stock/ ./price/ -run 'TestLeft|TestWithTaxZero'" ;;
    go_test_pkgs) cmd="go test ./..." ;;
    go_*) cmd="go ${tool#go_} ./..." ;;
    javac) cmd="javac -d out src/com/acme/inv/Ledger.java" ;;
    java_exc) cmd="java -cp out com.acme.inv.Ledger" ;;
    npm_*) cmd="npm ${tool#npm_}" ;;
    make_j4) cmd="make -k -j4" ;;
    cmake_ninja) cmd="cmake --build build -- -k 0" ;;
    unittest_v) cmd="python3 -m unittest -v test_units" ;;
    pytest_x) cmd="python3 -m pytest -x tests" ;;
    pytest_q2) cmd="python3 -m pytest -q tests" ;;
    pytest_tbline) cmd="python3 -m pytest --tb=line tests/test_orders.py tests/test_ok.py" ;;
    pytest_ok2) cmd="python3 -m pytest -q tests/test_ok.py" ;;
  esac
  for k in 0 3 6; do
    w=$(runner $((n + k)))
    job "$w" "$work/tooljob_${w%_job*}${w#*_job}_${tool}_$result.log" "$code" "$cmd" "$work/$tool.txt"
  done
  n=$((n + 1))
done
# GitLab cargo test jobs that panic, in each GitLab form.
for w in gitlab_job gitlab_job_no_header gitlab_job_plain; do
  job $w "$work/tooljob_${w%_job*}${w#*_job}_cargo_nff_failed.log" 101 "cargo test --no-fail-fast" "$work/cargo_nff.txt"
  [ $w = gitlab_job ] || job $w "$work/tooljob_${w%_job*}${w#*_job}_cargo_core_test_failed.log" 101 \
    "cargo test -p meter-core --lib" "$work/cargo_core_test.txt"
done
# Around 200 KiB.
job gitlab_job "$work/tooljob_gitlab_go_many_failed.log" 1 "go test ./stock/ ./price/" "$work/go_ok.txt" "go test -v ./..." "$work/go_many.txt"
job github_job "$work/tooljob_github_cargo_many_failed.log" 101 "npm test" "$work/npm_test.txt" \
  "node --test --test-reporter=spec" "$work/node_spec_many.txt" "cargo test" "$work/cargo_many.txt"
job azure_job "$work/tooljob_azure_node_many_failed.log" 1 "make -k -j4" "$work/make_j4.txt" \
  "cargo test" "$work/cargo_many.txt" "node --test --test-reporter=spec" "$work/node_spec_many.txt"
job travis_job "$work/tooljob_travis_go_many_failed.log" 1 "go test ./stock/ ./price/" "$work/go_ok.txt" "go test -v ./..." "$work/go_many.txt"
job buildkite_job "$work/tooljob_buildkite_cargo_many_failed.log" 101 "python3 -m unittest -v test_units" "$work/unittest_v.txt" \
  "node --test --test-reporter=spec" "$work/node_spec_many.txt" "cargo test" "$work/cargo_many.txt"
job jenkins_job "$work/tooljob_jenkins_pytest_v4000_failed.log" 1 "cargo build -p meter-core" "$work/cargo_ok.txt" \
  "python3 -m pytest -v tests/test_codes_4000.py" "$work/pytest_v4000.txt"
job github_job_plain "$work/tooljob_github_plain_pytest_v4000_failed.log" 1 "python3 -m pytest -v tests/test_codes_4000.py" "$work/pytest_v4000.txt"
# Above 1 MiB, failing and passing.
job github_job_plain "$work/tooljob_github_plain_pytest_ra12000_failed.log" 1 "npm test" "$work/npm_test.txt" \
  "python3 -m pytest -v -rA tests/test_codes_12000.py" "$work/pytest_ra12000.txt"
job gitlab_job_no_header "$work/tooljob_gitlab_no_header_pytest_ra12000_failed.log" 101 \
  "python3 -m pytest -v -rA tests/test_codes_12000.py || true" "$work/pytest_ra12000.txt" "cargo test" "$work/cargo_many.txt"
job jenkins_job "$work/tooljob_jenkins_many_failed.log" 1 "go test -v ./..." "$work/go_many.txt" "cargo test" "$work/cargo_many.txt" \
  "node --test --test-reporter=spec" "$work/node_spec_many.txt" "python3 -m pytest -v -rA tests/test_codes_12000.py" "$work/pytest_ra12000.txt"
job azure_job "$work/tooljob_azure_pytest_ra12000_failed.log" 1 "go test ./..." "$work/go_test_pkgs.txt" \
  "python3 -m pytest -v -rA tests/test_codes_12000.py" "$work/pytest_ra12000.txt"
job circleci_job "$work/tooljob_circleci_pytest_ra12000_failed.log" 1 "python3 -m pytest -v -rA tests/test_codes_12000.py" "$work/pytest_ra12000.txt"
job gitlab_job "$work/tooljob_gitlab_pytest_v_pass_passed.log" 0 "cargo build -p meter-core" "$work/cargo_ok.txt" \
  "python3 -m pytest -v tests/test_codes_pass.py" "$work/pytest_v_pass.txt"
job github_job "$work/tooljob_github_pytest_v_pass_passed.log" 0 "python3 -m pytest -v tests/test_codes_pass.py" "$work/pytest_v_pass.txt"

# The tools' output one after another, with no runner's lines, under 2 KiB... above 1 MiB.
bare() {
  o=$1; shift
  for tool in "$@"; do cat "$work/$tool.txt"; done > "$o"
  for tool in "$@"; do tool_facts "$tool"; done | sort -u > "$o.facts"
}
bare "$work/tooljob_bare_small.txt" pytest_ok2 npm_install go_vet
bare "$work/tooljob_bare_mid.txt" pytest_tbline npm_test unittest_v cargo_nff go_test_pkgs make_j4 pytest_ra2 node_spec_many \
  cmake_ninja javac java_exc
bare "$work/tooljob_bare_large.txt" pytest_ra12000 npm_test go_many unittest_v pytest_x node_spec_many cargo_many pytest_tbline

# Files above 100 KiB are kept gzipped.
for f in "$work"/tooljob_*.log "$work"/tooljob_*.txt; do
  if [ "$(wc -c < "$f")" -gt 102400 ]; then
    gzip -9n "$f"
    mv "$f.facts" "$f.gz.facts"
  fi
done
mkdir -p "$out"
rm -f "$out"/tooljob_*
cp "$work"/tooljob_* "$out/"
