#!/bin/bash
# Regenerates the build and runtime part of the corpus from real runs on this machine: g++ and make, clang
# with CMake and Ninja, cargo (build errors and failing tests), javac and java (a chained exception), node (an
# uncaught error), python3.13 (a chained traceback and unittest runs) and terraform (validate and fmt on broken
# files). Each output gets a <name>.facts file with the error lines' file, line and message, read here from
# the tool's own output. The temporary root becomes /home/dev so that the files do not change from run to run.
source "$(dirname "$0")/common.sh" build
unset TF_CLI_CONFIG_FILE RUST_BACKTRACE
export TERM=dumb NO_COLOR=1 CARGO_TERM_COLOR=never
root="$work/workspace"

# kept_facts LOG: appends to LOG.facts, from standard input, what a reader must still find in LOG besides its error
# lines (failing test ids, exception types, failure counts, exit codes; "~" rows are patterns, "!" rows must not appear).
kept_facts() { cat >> "$1.facts"; }
# tidy FILE: the temporary root in FILE becomes /home/dev.
tidy() { sed -i -e "s#$work#/home/dev#g" "$1"; }
# gnu_facts LOG: "file<TAB>line<TAB>message" for every "file:line:col: error: message" line of LOG.
gnu_facts() {
  sed -n -E 's#^([^ :][^:]*):([0-9]+):([0-9]+: )?(fatal )?error: (.*)$#\1\t\2\t\5#p' "$1" | sort -u > "$1.facts"
}

##### g++ and make: a project whose sources have errors and warnings, built with keep-going
proj="$root/projects/ledger_service"
mkdir -p "$proj/src/storage" "$proj/src/api" "$proj/src/report" "$proj/include/ledger"
cat > "$proj/include/ledger/entry.hpp" <<'SRC'
#pragma once
#include <string>
#include <vector>
#include <map>

namespace ledger {
struct Entry {
  std::string account;
  long cents;
  int day;
};

long balance(const std::vector<Entry>& entries);
std::map<std::string, long> by_account(const std::vector<Entry>& entries);
}  // namespace ledger
SRC
cat > "$proj/src/storage/journal.cpp" <<'SRC'
#include "ledger/entry.hpp"
#include <numeric>

namespace ledger {
long balance(const std::vector<Entry>& entries) {
  long sum = 0;
  for (int i = 0; i < entries.size(); ++i) sum += entries[i].cents;
  return sum;
}

std::map<std::string, long> by_account(const std::vector<Entry>& entries) {
  std::map<std::string, long> out;
  for (const auto& e : entries) out[e.account] += e.cent;
  return out;
}

int unused_helper(int value) {
  int twice;
  return value;
}
}  // namespace ledger
SRC
cat > "$proj/src/api/handlers.cpp" <<'SRC'
#include "ledger/entry.hpp"
#include <string>

namespace ledger {
std::string render(const Entry& e) {
  std::string text = e.account + ": " + e.cents;
  return text
}

int parse_day(const std::string& s) {
  int day = std::stoi(s);
  if (day = 0) return -1;
  return day;
}

void register_routes() {
  auto handler = [](const Entry& e) { return render(e); };
  undeclared_router.add("/entries", handler);
}
}  // namespace ledger
SRC
cat > "$proj/src/report/monthly.cpp" <<'SRC'
#include "ledger/entry.hpp"
#include "ledger/missing_format.hpp"

namespace ledger {
long monthly_total(const std::vector<Entry>& entries, int month) {
  return balance(entries) / month;
}
}  // namespace ledger
SRC
cat > "$proj/src/main.cpp" <<'SRC'
#include "ledger/entry.hpp"
#include <iostream>

int main() {
  std::vector<ledger::Entry> entries{{"cash", 1250, 1}, {"bank", -300, 2}};
  std::cout << ledger::balance(entries) << '\n';
  unsigned count = -1;
  return count > 0 ? 0 : 1;
}
SRC
cat > "$proj/Makefile" <<'MK'
CXX := g++
CXXFLAGS := -std=c++20 -Wall -Wextra -O2 -Iinclude
SOURCES := src/storage/journal.cpp src/api/handlers.cpp src/report/monthly.cpp src/main.cpp
OBJECTS := $(patsubst src/%.cpp,build/%.o,$(SOURCES))

all: build/ledger

build/%.o: src/%.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS) -c $< -o $@

build/ledger: $(OBJECTS)
	$(CXX) $(OBJECTS) -o $@
MK
log=$(out gcc_log/make_keep_going.log)
(cd "$proj" && make -k 2>&1 || true) > "$log"
gnu_facts "$log"
kept_facts "$log" <<'FACTS'
~	-	Error 1|exit=1|\[Makefile:10
FACTS
tidy "$log"; tidy "$log.facts"

##### clang with CMake and Ninja: configure, then a build that fails in two targets
cproj="$root/projects/telemetry_agent"
mkdir -p "$cproj/src/collect" "$cproj/src/export" "$cproj/tests"
cat > "$cproj/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(telemetry_agent CXX)
set(CMAKE_CXX_STANDARD 20)
add_compile_options(-Wall -Wextra)
add_library(collect src/collect/sampler.cpp src/collect/ring.cpp)
add_library(export src/export/encoder.cpp)
add_executable(agent src/main.cpp)
target_link_libraries(agent collect export)
add_executable(sampler_test tests/sampler_test.cpp)
target_link_libraries(sampler_test collect)
CM
cat > "$cproj/src/collect/sampler.cpp" <<'SRC'
#include <vector>
#include <cstdint>

std::vector<std::uint64_t> sample(int n) {
  std::vector<std::uint64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(i * 2);
  return out;
}
SRC
cat > "$cproj/src/collect/ring.cpp" <<'SRC'
#include <array>
#include <cstddef>

template <std::size_t N>
struct Ring {
  std::array<int, N> slots{};
  std::size_t head = 0;
  void push(int v) { slots[head++ % N] = v; }
};

int fill() {
  Ring<4> r;
  r.push("four");
  return r.slots.size();
}
SRC
cat > "$cproj/src/export/encoder.cpp" <<'SRC'
#include <string>

std::string encode(const std::string& name, double value) {
  return name + "=" + std::to_string(value);
}

std::string encode_all() {
  return encode("cpu", 0.5) + encode("mem");
}
SRC
cat > "$cproj/src/main.cpp" <<'SRC'
#include <string>
std::string encode(const std::string& name, double value);
int main() { return encode("up", 1).empty(); }
SRC
cat > "$cproj/tests/sampler_test.cpp" <<'SRC'
#include <vector>
#include <cstdint>
std::vector<std::uint64_t> sample(int n);
int main() { return sample(3).size() == 3 ? 0 : 1; }
SRC
log=$(out gcc_log/cmake_ninja_clang.log)
(cd "$cproj" && CXX=clang++ cmake -G Ninja -S . -B build 2>&1 && ninja -C build -k 0 2>&1 || true) > "$log"
gnu_facts "$log"
kept_facts "$log" <<'FACTS'
-	-	ring.cpp
-	-	encoder.cpp
~	-	FAILED
FACTS
tidy "$log"; tidy "$log.facts"

##### cargo: a crate with type and borrow errors, then a crate whose tests fail
rproj="$root/projects/route_planner"
mkdir -p "$rproj/src"
cat > "$rproj/Cargo.toml" <<'TOML'
[package]
name = "route_planner"
version = "0.3.1"
edition = "2021"

[dependencies]
TOML
cat > "$rproj/src/main.rs" <<'RS'
use std::collections::HashMap;

struct Stop {
    name: String,
    minutes: u32,
}

fn total(stops: &[Stop]) -> u32 {
    stops.iter().map(|s| s.minutes).sum()
}

fn index(stops: Vec<Stop>) -> HashMap<String, Stop> {
    let mut map = HashMap::new();
    for stop in stops {
        map.insert(stop.name, stop);
    }
    map
}

fn main() {
    let stops = vec![Stop { name: "depot".into(), minutes: 0 }, Stop { name: "harbour".into(), minutes: 12 }];
    let minutes: i64 = total(&stops);
    let first = &stops[0];
    let map = index(stops);
    println!("{} {} {}", minutes, first.name, map.len());
    let unused = 5;
    let label: &str = String::from("route");
    undefined_call();
}
RS
log=$(out rust_go/cargo_build_errors.txt)
(cd "$rproj" && cargo build --offline 2>&1 || true) > "$log"
# "error[E0308]: message" then "  --> file:line:col": one fact per error with a location.
awk '/^error(\[E[0-9]+\])?: /{msg=$0; sub(/^error(\[E[0-9]+\])?: /, "", msg); want=1; next}
     want && /^ +--> /{loc=$2; split(loc, p, ":"); printf "%s\t%s\t%s\n", p[1], p[2], msg; want=0}' "$log" > "$log.facts"
kept_facts "$log" <<'FACTS'
-	-	E0308
-	-	E0425
-	-	E0382
-	-	could not compile `route_planner`
FACTS
tidy "$log"

tproj="$root/projects/fare_rules"
mkdir -p "$tproj/src"
cat > "$tproj/Cargo.toml" <<'TOML'
[package]
name = "fare_rules"
version = "1.2.0"
edition = "2021"
TOML
{
  echo 'pub fn fare(zones: u32, child: bool) -> u32 {'
  echo '    let base = 150 + zones * 80;'
  echo '    if child { base / 2 } else { base }'
  echo '}'
  echo
  echo 'pub fn cap(total: u32) -> u32 { total.min(900) }'
  echo
  echo '#[cfg(test)]'
  echo 'mod tests {'
  echo '    use super::*;'
  for i in $(seq 1 24); do
    echo
    echo '    #[test]'
    echo "    fn fare_for_${i}_zones() {"
    if [ $((i % 7)) = 0 ]; then
      echo "        assert_eq!(fare($i, false), $((150 + i * 80 + 5)), \"zone table drifted for $i zones\");"
    elif [ $((i % 11)) = 0 ]; then
      echo "        let caps: Vec<u32> = vec![];"
      echo "        assert!(cap(caps[$i]) > 0);"
    else
      echo "        assert_eq!(fare($i, false), $((150 + i * 80)));"
    fi
    echo '    }'
  done
  echo '}'
} > "$tproj/src/lib.rs"
# The same run twice: as a terminal shows it, and as CI shows it with backtraces on.
for variant in failures backtrace; do
  log=$(out rust_go/cargo_test_$variant.txt)
  (cd "$tproj" && if [ $variant = backtrace ]; then export RUST_BACKTRACE=1; fi; cargo test --offline -j1 -- --test-threads=1 2>&1 || true) > "$log"
  # "thread 'tests::x' panicked at src/lib.rs:62:9:" then the panic message on the next line.
  awk '/^thread .* panicked at /{loc=$NF; sub(/:$/, "", loc); split(loc, p, ":"); getline msg; printf "%s\t%s\t%s\n", p[1], p[2], msg}' \
    "$log" > "$log.facts"
  kept_facts "$log" <<'FACTS'
-	-	tests::fare_for_11_zones
-	-	tests::fare_for_14_zones
-	-	tests::fare_for_21_zones
-	-	tests::fare_for_22_zones
-	-	tests::fare_for_7_zones
~	-	5 failed
FACTS
  tidy "$log"
  sed -i -E 's/finished in [0-9.]+s/finished in 0.01s/; s/Finished (.*) in [0-9.]+s/Finished \1 in 1.27s/' "$log"
done

##### javac and java: a service that fails with a chained exception
jproj="$root/projects/billing/src/main/java/com/example/billing"
mkdir -p "$jproj"
cat > "$jproj/InvoiceService.java" <<'JAVA'
package com.example.billing;

import java.util.List;
import java.util.Map;

public class InvoiceService {
    private final Map<String, Integer> rates = Map.of("standard", 20, "reduced", 5);

    int rateFor(String band) {
        Integer rate = rates.get(band);
        return rate.intValue();
    }

    int total(List<String> bands) {
        int sum = 0;
        for (String band : bands) {
            sum += rateFor(band);
        }
        return sum;
    }

    int settle(List<String> bands) {
        try {
            return total(bands);
        } catch (NullPointerException e) {
            throw new IllegalStateException("unknown tax band in invoice 4471", e);
        }
    }

    public static void main(String[] args) {
        InvoiceService service = new InvoiceService();
        Runnable job = () -> {
            try {
                service.settle(List.of("standard", "zero", "reduced"));
            } catch (IllegalStateException e) {
                throw new RuntimeException("settlement job failed for batch 2024-03", e);
            }
        };
        Thread worker = new Thread(job, "settlement-worker-1");
        worker.start();
    }
}
JAVA
log=$(out java_stack/chained_exception.log)
(cd "$root/projects/billing" && javac -d build src/main/java/com/example/billing/InvoiceService.java 2>&1 &&
  java -cp build com.example.billing.InvoiceService 2>&1 || true) > "$log"
# The exception line gives the message, the first frame under it the file and line.
awk '/^(Exception in thread "[^"]*" |Caused by: )[A-Za-z0-9_.$]+: /{msg=$0; sub(/^(Exception in thread "[^"]*" |Caused by: )[A-Za-z0-9_.$]+: /, "", msg); want=1; next}
     want && /^\tat .*\([A-Za-z0-9_]+\.java:[0-9]+\)$/{loc=$0; sub(/.*\(/, "", loc); sub(/\)$/, "", loc); split(loc, p, ":"); printf "%s\t%s\t%s\n", p[1], p[2], msg; want=0}' \
  "$log" > "$log.facts"
kept_facts "$log" <<'FACTS'
-	-	java.lang.RuntimeException
-	-	java.lang.IllegalStateException
-	-	java.lang.NullPointerException
FACTS

##### node: an uncaught TypeError from a small module tree
nproj="$root/projects/storefront"
mkdir -p "$nproj/lib/cart"
cat > "$nproj/lib/cart/pricing.js" <<'JS'
'use strict';
function lineTotal(line) {
  return line.product.price * line.quantity;
}
function cartTotal(cart) {
  return cart.lines.reduce((sum, line) => sum + lineTotal(line), 0);
}
module.exports = { cartTotal };
JS
cat > "$nproj/server.js" <<'JS'
'use strict';
const { cartTotal } = require('./lib/cart/pricing');
const carts = [
  { id: 'c-100', lines: [{ product: { price: 12 }, quantity: 2 }] },
  { id: 'c-101', lines: [{ product: null, quantity: 1 }] },
];
for (const cart of carts) {
  console.log(`cart ${cart.id} total ${cartTotal(cart)}`);
}
JS
log=$(out node_error/uncaught_type_error.log)
(cd "$nproj" && node server.js 2>&1 || true) > "$log"
printf '%s\t3\t%s\n' "$nproj/lib/cart/pricing.js" "Cannot read properties of null (reading 'price')" > "$log.facts"
kept_facts "$log" <<'FACTS'
-	-	TypeError
FACTS
tidy "$log"; tidy "$log.facts"
sed -i -E 's/^Node\.js v[0-9.]+$/Node.js v20.19.2/' "$log"

##### python3.13: a chained traceback, and unittest runs that pass, fail and error
pproj="$root/projects/catalog_sync"
mkdir -p "$pproj/catalog" "$pproj/tests"
cat > "$pproj/catalog/__init__.py" <<'PY'
PY
cat > "$pproj/catalog/feed.py" <<'PY'
import json


def parse_price(raw):
    return int(raw["price"]) / int(raw["units"])


def load(lines):
    items = []
    for number, line in enumerate(lines, 1):
        try:
            items.append(parse_price(json.loads(line)))
        except (KeyError, ZeroDivisionError) as exc:
            raise ValueError(f"feed line {number} is not a valid offer") from exc
    return items
PY
cat > "$pproj/sync.py" <<'PY'
from catalog.feed import load

FEED = ['{"price": "120", "units": "4"}', '{"price": "80", "units": "0"}']

if __name__ == "__main__":
    print(load(FEED))
PY
log=$(out python_traceback/chained_value_error.log)
(cd "$pproj" && "$python" sync.py 2>&1 || true) > "$log"
printf '%s\t5\tZeroDivisionError: division by zero\n%s\t14\tValueError: feed line 2 is not a valid offer\n' \
  "$pproj/catalog/feed.py" "$pproj/catalog/feed.py" > "$log.facts"
kept_facts "$log" <<'FACTS'
-	-	ZeroDivisionError
-	-	ValueError
FACTS
tidy "$log"; tidy "$log.facts"

cat > "$pproj/tests/__init__.py" <<'PY'
PY
{
  echo 'import unittest'
  echo
  echo 'from catalog.feed import load, parse_price'
  echo
  echo
  echo 'class ParsePriceTest(unittest.TestCase):'
  for i in $(seq 1 30); do
    echo "    def test_price_$i(self):"
    if [ $((i % 9)) = 0 ]; then
      echo "        self.assertEqual(parse_price({\"price\": \"$((i * 10))\", \"units\": \"3\"}), $i)"
    elif [ $((i % 13)) = 0 ]; then
      echo "        parse_price({\"price\": \"$i\"})"
    else
      echo "        self.assertEqual(parse_price({\"price\": \"$((i * 10))\", \"units\": \"10\"}), $i)"
    fi
    echo
  done
  echo
  echo 'class LoadTest(unittest.TestCase):'
  echo '    def test_bad_line(self):'
  echo '        with self.assertRaises(ValueError):'
  echo "            load(['{\"price\": \"1\", \"units\": \"0\"}'])"
} > "$pproj/tests/test_feed.py"
log=$(out python_traceback/unittest_failures.log)
(cd "$pproj" && "$python" -m unittest -v tests.test_feed 2>&1 || true) > "$log"
awk '/^(FAIL|ERROR): /{test=$2} /^  File ".*", line [0-9]+, in test_/{f=$2; gsub(/[",]/, "", f); l=$4; sub(/,/, "", l)}
     /^(AssertionError|KeyError): /{printf "%s\t%s\t%s\n", f, l, $0}' "$log" > "$log.facts"
kept_facts "$log" <<'FACTS'
-	-	test_price_13
-	-	test_price_18
-	-	test_price_26
-	-	test_price_27
-	-	test_price_9
-	-	FAILED (failures=3, errors=2)
FACTS
tidy "$log"; tidy "$log.facts"
sed -i -E 's/^Ran ([0-9]+) tests in [0-9.]+s$/Ran \1 tests in 0.004s/' "$log"

##### terraform: validate and fmt on a configuration with mistakes (no provider needed, so it runs offline)
tf="$root/projects/network_stack"
mkdir -p "$tf/modules/subnets"
cat > "$tf/main.tf" <<'TF'
variable "region" {
  type    = string
  default = "eu-west-1"
}

variable "subnet_count" {
  type = number
  default = 3
}

locals {
  name_prefix = "net-${var.region}"
  cidrs       = [for i in range(var.subnet_count) : cidrsubnet("10.20.0.0/16", 8, i)]
  tags = {
    Owner = "platform"
    Stack = local.missing_stack_name
  }
}

module "subnets" {
  source = "./modules/subnets"
  cidrs  = local.cidrs
  prefix = local.name_prefix
  zones  = var.zones
}

output "first_cidr" {
  value = local.cidrs[0]
}
TF
cat > "$tf/modules/subnets/main.tf" <<'TF'
variable "cidrs" { type = list(string) }
variable "prefix" { type = string }
output "names" {
value = [for c in var.cidrs : "${var.prefix}-${replace(c, "/", "-")}"]
}
TF
log=$(out terraform/validate_errors.log)
(cd "$tf" && { terraform init -backend=false -no-color 2>&1 || true; }; terraform validate -no-color 2>&1 || true
  terraform fmt -check -diff -recursive -no-color 2>&1 || true) > "$log"
awk '/^Error: /{msg=$0; sub(/^Error: /, "", msg); want=1; next}
     want && /^  on .* line [0-9]+/{f=$2; l=$4; sub(/,$/, "", l); sub(/:$/, "", l); printf "%s\t%s\t%s\n", f, l, msg; want=0}' \
  "$log" | awk '!seen[$0]++' > "$log.facts"
kept_facts "$log" <<'FACTS'
-	-	Unsupported argument
FACTS
tidy "$log"
