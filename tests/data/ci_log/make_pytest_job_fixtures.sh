#!/bin/sh
# Regenerates short GitHub Actions job logs around real pytest runs made here,
# inside the lines a GitHub runner puts around a step (its log as downloaded,
# with per-line timestamps; no runner runs on this machine).
#   job_github_conftest_failed.log  pytest stops at a conftest that fails to
#                                   import (under 2 KiB)
#   job_github_pytest_passed.log    a passing pytest run with a skipped test
#   job_github_conftest_failed_whole.log, job_github_pytest_passed_whole.log
#                                   the same two jobs whole, to the runner's
#                                   closing line, as the job's page shows
#                                   them (no timestamps)
# Each output has a .facts file beside it.
# Usage: tests/data/ci_log/make_pytest_job_fixtures.sh   (writes next to this
# script; needs python3-pytest)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

mkdir -p "$work/src/broken/shop" "$work/src/ok" && cd "$work/src"
cat > broken/conftest.py <<'SRC'
import os
import sys


sys.path.insert(0, os.path.dirname(__file__))

from shop.payments import charge
SRC
: > broken/shop/__init__.py
cat > broken/test_pay.py <<'SRC'
def test_pay():
    assert True
SRC
cat > ok/test_cart.py <<'SRC'
import pytest


def test_total():
    assert 1000 + 500 == 1500


@pytest.mark.skip(reason="needs the payment sandbox")
def test_refund():
    pass
SRC
/usr/bin/python3 -m pytest -p no:cacheprovider broken > "$work/broken.txt" 2>&1 || true
/usr/bin/python3 -m pytest -p no:cacheprovider ok > "$work/ok.txt" 2>&1 || true
sed -i -e "s|$work/src|/home/runner/work/shop/shop|g" -e 's/ in [0-9.]*s / in 0.05s /' \
  -e 's/^platform .*/platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0/' -e '/^plugins:/d' \
  "$work/broken.txt" "$work/ok.txt"

# One GitHub step: the command, the tool's output ($2) and, for an exit code $3, the runner's error.
step() {
  echo "##[group]Run $1"
  echo "$1"
  echo "shell: /usr/bin/bash -e {0}"
  echo "##[endgroup]"
  cat "$2"
  [ -z "${3:-}" ] || echo "##[error]Process completed with exit code $3."
}
stamp() {
  awk '{ printf "2024-03-11T09:00:%02d.%07dZ %s\n", int(NR / 10) % 60, NR, $0 }'
}
job() {
  echo "Current runner version: '2.314.1'"
  echo "##[group]Run actions/checkout@v4"
  echo "with:"
  echo "  repository: acme/shop"
  echo "##[endgroup]"
  echo "Syncing repository: acme/shop"
  step "$@"
  echo "Post job cleanup."
}
# The job as a runner ends it whole.
whole_job() {
  job "$@"
  echo "Cleaning up orphan processes"
}

job "python3 -m pytest broken" "$work/broken.txt" 4 | stamp > "$here/job_github_conftest_failed.log"
conftest_facts() {
  cat <<'FACTS'
-	-	Run python3 -m pytest broken
-	-	ImportError while loading conftest '/home/runner/work/shop/shop/broken/conftest.py'
broken/conftest.py	7	in <module>
-	-	from shop.payments import charge
-	-	E   ModuleNotFoundError: No module named 'shop.payments'
~	-	exit code 4\.
!	-	ModuleNotFound No
!	-	status=success
FACTS
}
conftest_facts > "$here/job_github_conftest_failed.log.facts"

job "python3 -m pytest ok" "$work/ok.txt" | stamp > "$here/job_github_pytest_passed.log"
passed_facts() {
  cat <<'FACTS'
-	-	Run python3 -m pytest ok
-	-	1 passed, 1 skipped in 0.05s
!	-	status=failed
FACTS
}
passed_facts > "$here/job_github_pytest_passed.log.facts"

whole_job "python3 -m pytest broken" "$work/broken.txt" 4 > "$here/job_github_conftest_failed_whole.log"
conftest_facts > "$here/job_github_conftest_failed_whole.log.facts"
whole_job "python3 -m pytest ok" "$work/ok.txt" > "$here/job_github_pytest_passed_whole.log"
passed_facts > "$here/job_github_pytest_passed_whole.log.facts"
