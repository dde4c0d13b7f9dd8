#!/bin/sh
# Regenerates node_runner_{tap,spec}_{small,mid,large}.txt(.gz): real runs of
# node's built-in test runner (node --test) with its TAP and spec reporters,
# over a suite of N generated order tests of which every 1999th from the 8th
# fails (only the 8th in the small one: 12, 6,500 and 12,000 tests), under
# 2 KiB, around 200 KiB and above 1 MiB. The facts: every failing test and its
# message, and the runner's own pass and fail counts.
# Usage: tests/data/nodejs/make_runner_fixtures.sh   (writes next to this script; needs nodejs)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# run N REPORTER OUT: the runner's output over N tests, with durations fixed.
run() {
  n=$1 reporter=$2 out=$3
  mkdir -p "$work/s$n"
  cat > "$work/s$n/orders.test.mjs" <<SRC
import { test } from 'node:test';
import assert from 'node:assert/strict';
for (let i = 0; i < $n; i++) {
  test(\`order \${i} totals\`, () => {
    assert.equal(i % 1999 === 7 ? i + 1 : i, i, \`order \${i} total off by one\`);
  });
}
SRC
  (cd "$work/s$n" && node --test --test-reporter="$reporter" > "$out" 2>&1) || true
  sed -i -e "s|$work/s$n|/home/dev/orders|g" -e 's/duration_ms:\? [0-9.]*/duration_ms 1.5/' \
    -e 's/([0-9.]*ms)/(1.5ms)/' -e 's/^\(ℹ duration_ms\) .*/\1 1200/' "$out"
  {
    if [ "$reporter" = tap ]; then
      grep '^not ok\|^# pass\|^# fail' "$out" | sed 's/^/-\t-\t/'
    else
      grep '^✖ order\|^ℹ pass\|^ℹ fail' "$out" | sed 's/ (.*//; s/^/-\t-\t/' | sort -u
    fi
    grep -o 'order [0-9]* total off by one' "$out" | sort -u | sed 's/^/-\t-\t/'
  } > "$out.facts"
}
run 12 spec "$here/node_runner_spec_small.txt"
run 12 tap "$here/node_runner_tap_small.txt"
run 6500 spec "$here/node_runner_spec_mid.txt"
run 12000 tap "$here/node_runner_tap_large.txt"
for f in node_runner_spec_mid.txt node_runner_tap_large.txt; do
  gzip -9nf "$here/$f"
  mv "$here/$f.facts" "$here/$f.gz.facts"
done
