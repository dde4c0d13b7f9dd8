#!/bin/sh
# Regenerates gitlab_cargo_failed.log and github_cargo_failed.log: the real
# output of `cargo test` over a small crate with one failing test, inside the
# lines a GitLab runner and a GitHub Actions runner put around a job's script
# (written here as those runners print them; no runner runs on this machine).
# The job fails with cargo's exit code 101. The facts that must survive (the
# failing test, its panic and position, the exit code, and no success claim)
# are written to the .facts files beside them.
# Usage: tests/data/ci_log/make_fixtures.sh   (writes next to this script; needs cargo)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crate="$work/builds/acme/ledger"
mkdir -p "$crate/src"
cat > "$crate/Cargo.toml" <<'SRC'
[package]
name = "ledger"
version = "0.3.1"
edition = "2021"
SRC
cat > "$crate/src/lib.rs" <<'SRC'
pub mod journal {
    pub fn record(amount: i64) -> Result<i64, String> {
        Ok(amount)
    }

    #[cfg(test)]
    mod tests {
        use super::*;

        #[test]
        fn records_positive() {
            assert_eq!(record(5), Ok(5));
        }

        #[test]
        fn records_zero() {
            assert_eq!(record(0), Ok(0));
        }

        #[test]
        fn rejects_negative() {
            let entry = record(-3);
            assert!(entry.is_err(), "negative amount accepted: {:?}", entry);
        }
    }
}
SRC
cd "$crate"
RUST_BACKTRACE=0 CARGO_TARGET_DIR="$work/target" cargo test --offline --color never > "$work/cargo.log" 2>&1 || true
# Build times, hashes and the temporary root vary per run: fixed values keep the files stable.
sed -e "s|$work||g" -e "s/' ([0-9]*) panicked/' panicked/" -e 's/in [0-9.]*s$/in 0.41s/' -e 's/ledger-[0-9a-f]\{16\}/ledger-5c1f2a9e8b7d6c4a/' \
  -e 's/finished in [0-9.]*s/finished in 0.00s/' "$work/cargo.log" > "$work/body.log"

{
  echo "Running with gitlab-runner 16.9.1 (782c6ecb)"
  echo "  on docker-autoscaler-7 x7GhQ2sL, system ID: s_4c1a9e0b7d22"
  echo "section_start:1710148442:prepare_executor"
  echo "Preparing the \"docker\" executor"
  echo "Using Docker executor with image rust:1.77 ..."
  echo "section_end:1710148451:prepare_executor"
  echo "section_start:1710148459:step_script"
  echo "Executing \"step_script\" stage of the job script"
  echo "\$ cargo test --locked"
  cat "$work/body.log"
  echo "section_end:1710148471:step_script"
  echo "section_start:1710148471:cleanup_file_variables"
  echo "Cleaning up project directory and file based variables"
  echo "section_end:1710148472:cleanup_file_variables"
  echo "ERROR: Job failed: exit code 101"
} > "$here/gitlab_cargo_failed.log"

{
  echo "Current runner version: '2.314.1'"
  echo "Runner Image: ubuntu-22.04"
  echo "##[group]Run actions/checkout@v4"
  echo "Syncing repository: acme/ledger"
  echo "##[endgroup]"
  echo "##[group]Run cargo test --locked"
  echo "cargo test --locked"
  echo "shell: /usr/bin/bash -e {0}"
  echo "##[endgroup]"
  cat "$work/body.log"
  echo "##[error]Process completed with exit code 101."
  echo "Post job cleanup."
  echo "Cache saved successfully"
  echo "Cleaning up orphan processes"
} > "$here/github_cargo_failed.log"

for name in gitlab_cargo_failed github_cargo_failed; do
  cat > "$here/$name.log.facts" <<'FACTS'
-	-	journal::tests::rejects_negative
src/lib.rs	23	negative amount accepted
~	-	exit code 101|exit=101
~	-	1 failed
!	-	status=success
FACTS
done
