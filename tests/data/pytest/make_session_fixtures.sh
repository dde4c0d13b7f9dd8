#!/bin/sh
# Regenerates session_*.txt(.gz): real `pytest -v` sessions (Debian's
# python3-pytest) of a suite with two failing tests, at about 70 KiB (853
# tests), about 200 KiB (2502) and above 1 MiB (16002). Each session is one
# run, read as one whatever its size: the facts (beside each file) are the
# failing tests, their reasons, and the counts of the whole run.
# Usage: tests/data/pytest/make_session_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/cart_suite.sh"

session() {
  n=$1 out=$2
  d="$work/shop_$n"
  mkdir -p "$d/tests"
  write_cart_suite "$d/tests/test_cart.py" "$n"
  (cd "$d" && /usr/bin/python3 -m pytest -v -p no:cacheprovider tests > "$work/out.txt" 2>&1) || true
  # Durations and the temporary root vary per run.
  sed -e "s|$d|/home/dev/shop|g" -e 's/ in [0-9.]*s / in 4.20s /' "$work/out.txt" > "$work/session.txt"
  case "$out" in
    *.gz) gzip -9n < "$work/session.txt" > "$here/$out" ;;
    *) cp "$work/session.txt" "$here/$out" ;;
  esac
  {
    printf -- '-\t-\ttests/test_cart.py::test_discount_applies_once\n'
    printf -- '-\t-\ttests/test_cart.py::test_empty_cart_is_zero\n'
    printf -- 'tests/test_cart.py\t14\tdiscount applied to the wrong total\n'
    printf -- '~\t-\tpassed=%s failed=2 |2 failed, %s passed\n' "$n" "$n"
    printf -- '!\t-\tpassed=%s \n' "$((n - 1))"
  } > "$here/$out.facts"
}

session 851 session_853_tests_failed.txt
session 2500 session_2502_tests_failed.txt.gz
session 16000 session_16002_tests_failed.txt.gz
