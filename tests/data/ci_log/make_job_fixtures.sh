#!/bin/sh
# Regenerates the job logs named job_*.log(.gz): real output of pytest
# (Debian's python3-pytest), go test, cargo test and make -k with gcc, made
# here, inside the lines a GitLab runner, a GitHub Actions runner (its log as
# downloaded, with per-line timestamps) and Jenkins put around a job's script
# (written as those runners print them; no runner runs on this machine). Each
# job fails, at a size under 2 KiB, around 200 KiB or above 1 MiB. The facts
# that must survive (the failing tests and their reasons, compiler errors with
# their places, the exit code, the failing step, and no success claim) go to
# the .facts files beside them.
# Usage: tests/data/ci_log/make_job_fixtures.sh   (writes next to this script;
# needs python3-pytest, golang, cargo, gcc and make)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/../pytest/cart_suite.sh"

# A pytest suite of $1 passing tests and two failing ones; its -v (or -q) run to $work/pytest_$1.txt.
pytest_run() {
  n=$1 mode=$2
  d="$work/shop_$n"
  mkdir -p "$d/tests"
  write_cart_suite "$d/tests/test_cart.py" "$n"
  (cd "$d" && /usr/bin/python3 -m pytest "$mode" -p no:cacheprovider tests > "$work/pytest_$n.txt" 2>&1) || true
  # Durations and the temporary root vary per run.
  sed -i -e "s|$d|/builds/acme/shop|g" -e 's/ in [0-9.]*s / in 4.20s /' "$work/pytest_$n.txt"
}

# go test of a package whose two tests fail.
go_run() {
  d="$work/limiter"
  mkdir -p "$d"
  cat > "$d/go.mod" <<'SRC'
module example.com/limiter

go 1.19
SRC
  cat > "$d/limiter.go" <<'SRC'
package limiter

type Limiter struct{ burst, used int }

func New(burst int) *Limiter { return &Limiter{burst: burst} }

func (l *Limiter) Allow() bool {
	if l.used > l.burst {
		return false
	}
	l.used++
	return true
}
SRC
  cat > "$d/limiter_test.go" <<'SRC'
package limiter

import "testing"

func TestLimiterBurst(t *testing.T) {
	l := New(2)
	l.Allow()
	l.Allow()
	if l.Allow() {
		t.Errorf("third request allowed, want status 429 after a burst of 2")
	}
}

func TestLimiterZero(t *testing.T) {
	if New(0).Allow() {
		t.Fatalf("zero burst allowed a request")
	}
}

func TestLimiterFresh(t *testing.T) {
	if !New(3).Allow() {
		t.Fatal("fresh limiter refused")
	}
}
SRC
  (cd "$d" && GOFLAGS=-mod=mod GOCACHE="$work/gocache" GOPATH="$work/gopath" go test ./... > "$work/go.txt" 2>&1) || true
  sed -i -e 's/\t[0-9.]*s$/\t0.004s/' -e 's/([0-9.]*s)/(0.00s)/' "$work/go.txt"
}

# make -k over two C files with compiler errors and one that builds.
make_run() {
  d="$work/calc"
  mkdir -p "$d/src"
  cat > "$d/src/parse.c" <<'SRC'
int parse_digit(char c) {
    return c - '0'
}
SRC
  cat > "$d/src/eval.c" <<'SRC'
int eval_sum(int a, int b) {
    return a + b + missing_offset;
}
SRC
  cat > "$d/src/main.c" <<'SRC'
int main(void) { return 0; }
SRC
  printf 'all: src/parse.o src/eval.o src/main.o\n%%.o: %%.c\n\tgcc -Wall -c $< -o $@\n' > "$d/Makefile"
  (cd "$d" && LC_ALL=C make -k > "$work/make.txt" 2>&1) || true
}

# A GitLab job around $1 (the script's output), run by command $2, failing with exit code $3.
gitlab_job() {
  body=$1 command=$2 code=$3
  echo "Running with gitlab-runner 16.9.1 (782c6ecb)"
  echo "  on docker-autoscaler-7 x7GhQ2sL, system ID: s_4c1a9e0b7d22"
  printf 'section_start:1710148442:prepare_executor\r\033[0K\033[0K\033[36;1mPreparing the "docker" executor\033[0;m\033[0;m\n'
  echo "Using Docker executor with image debian:bookworm ..."
  printf 'section_end:1710148451:prepare_executor\r\033[0K\n'
  printf 'section_start:1710148452:get_sources\r\033[0K\033[0K\033[36;1mGetting source from Git repository\033[0;m\033[0;m\n'
  echo "Checking out 3e7a9c21 as detached HEAD (ref is main)..."
  printf 'section_end:1710148454:get_sources\r\033[0K\n'
  printf 'section_start:1710148459:step_script\r\033[0K\033[0K\033[36;1mExecuting "step_script" stage of the job script\033[0;m\033[0;m\n'
  printf '\033[32;1m$ %s\033[0;m\n' "$command"
  cat "$body"
  printf 'section_end:1710148471:step_script\r\033[0K\n'
  printf 'section_start:1710148473:cleanup_file_variables\r\033[0K\033[0K\033[36;1mCleaning up project directory and file based variables\033[0;m\033[0;m\n'
  printf 'section_end:1710148474:cleanup_file_variables\r\033[0K\n'
  printf '\033[31;1mERROR: Job failed: exit code %s\n\033[0;m\n' "$code"
}

# A downloaded GitHub Actions log around $1, run by command $2, failing with exit code $3.
github_job() {
  body=$1 command=$2 code=$3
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
    echo "##[group]Run $command"
    echo "$command"
    echo "shell: /usr/bin/bash -e {0}"
    echo "##[endgroup]"
    cat "$body"
    echo "##[error]Process completed with exit code $code."
    echo "Post job cleanup."
    echo "Cleaning up orphan processes"
  } | awk '{ printf "2024-03-11T09:%02d:%02d.%07dZ %s\n", int(NR / 3600) % 60, int(NR / 60) % 60, NR, $0 }'
}

# A Jenkins console log around $1, run by command $2, failing with exit code $3.
jenkins_job() {
  body=$1 command=$2 code=$3
  echo "Started by user Dana Builder"
  echo "[Pipeline] Start of Pipeline"
  echo "[Pipeline] node"
  echo "Running on agent-linux-04 in /var/lib/jenkins/workspace/shop_main"
  echo "[Pipeline] {"
  echo "[Pipeline] stage"
  echo "[Pipeline] { (Test)"
  echo "[Pipeline] sh"
  echo "+ $command"
  cat "$body"
  echo "[Pipeline] }"
  echo "[Pipeline] // stage"
  echo "[Pipeline] }"
  echo "[Pipeline] // node"
  echo "[Pipeline] End of Pipeline"
  echo "ERROR: script returned exit code $code"
  echo "Finished: FAILURE"
}

pytest_facts() {
  printf -- '-\t-\ttests/test_cart.py::test_discount_applies_once\n'
  printf -- '-\t-\ttests/test_cart.py::test_empty_cart_is_zero\n'
  printf -- '-\t-\tdiscount applied to the wrong total\n'
  printf -- '~\t-\t2 failed, %s passed\n' "$1"
  printf -- '!\t-\tstatus=success\n'
}

# Under 2 KiB: go test in GitLab, make -k in a downloaded GitHub log.
go_run
gitlab_job "$work/go.txt" "go test ./..." 1 > "$here/job_gitlab_go_failed.log"
{
  printf -- '-\t-\tTestLimiterBurst\n'
  printf -- 'limiter_test.go\t10\tthird request allowed, want status 429 after a burst of 2\n'
  printf -- 'limiter_test.go\t16\tzero burst allowed a request\n'
  printf -- '-\t-\texample.com/limiter\n'
  printf -- '~\t-\texit code 1|exit=1\n'
  printf -- '!\t-\tstatus=success\n'
} > "$here/job_gitlab_go_failed.log.facts"

make_run
github_job "$work/make.txt" "make -k" 2 > "$here/job_github_make_failed.log"
{
  printf -- 'src/parse.c\t2\texpected\n'
  printf -- 'src/eval.c\t2\tmissing_offset\n'
  printf -- '-\t-\tmake -k\n'
  printf -- '~\t-\texit code 2|exit=2\n'
  printf -- '!\t-\tstatus=success\n'
} > "$here/job_github_make_failed.log.facts"

# Around 200 KiB: pytest -v in a downloaded GitHub log.
pytest_run 1700 -v
github_job "$work/pytest_1700.txt" "python3 -m pytest -v tests" 1 | gzip -9n > "$here/job_github_pytest_failed.log.gz"
{ pytest_facts 1700; printf -- '~\t-\texit code 1|exit=1\n'; } > "$here/job_github_pytest_failed.log.gz.facts"

# Above 1 MiB: pytest -v in GitLab and in Jenkins (the parallel road's size).
pytest_run 16000 -v
gitlab_job "$work/pytest_16000.txt" "python3 -m pytest -v tests" 1 | gzip -9n > "$here/job_gitlab_pytest_failed_large.log.gz"
{ pytest_facts 16000; printf -- '-\t-\tJob failed: exit code 1\n'; } > "$here/job_gitlab_pytest_failed_large.log.gz.facts"
jenkins_job "$work/pytest_16000.txt" "python3 -m pytest -v tests" 1 | gzip -9n > "$here/job_jenkins_pytest_failed_large.log.gz"
{ pytest_facts 16000; printf -- '-\t-\tFinished: FAILURE\n'; } > "$here/job_jenkins_pytest_failed_large.log.gz.facts"
