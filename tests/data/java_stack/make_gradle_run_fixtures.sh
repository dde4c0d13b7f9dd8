#!/bin/sh
# Regenerates the Gradle-wrapped runs of the importer of this directory
# (importer_sources.sh): `gradle run` of a project with the application plugin
# (Debian's gradle, offline, --no-daemon), whose traces stand between Gradle's
# own task lines and its failure report. Each output has a .facts file beside it:
#   gradle_run_small.log    3 rows: one rejected row, then the aborted import
#   gradle_run_bulk.log.gz  1200 rows (about 200 KiB)
#   gradle_run_huge.log.gz  7000 rows (above 1 MiB, the parallel road's size)
# The traces between the task lines are one run: its count of exception types
# is the whole run's, and Gradle's report of the failed task is kept.
# Usage: tests/data/java_stack/make_gradle_run_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC GRADLE_USER_HOME="$work/gradle-home"
. "$here/importer_sources.sh"
write_importer "$work/project/src/main/java"
cat > "$work/project/build.gradle" <<'SRC'
apply plugin: 'java'
apply plugin: 'application'
mainClassName = 'com.shop.importer.Importer'
run { args project.property('rows') }
SRC
# Gradle's durations vary per run.
gradle_run() {
  (cd "$work/project" && gradle --offline --no-daemon --console=plain run -Prows="$1" > "$work/out.txt" 2>&1) || true
  sed -e 's/^BUILD FAILED in .*/BUILD FAILED in 7s/' "$work/out.txt"
}
report_facts() {
  printf -- "-\t-\tExecution failed for task ':run'.\n"
  printf -- "-\t-\tfinished with non-zero exit value 1\n"
  printf -- '-\t-\tBUILD FAILED in 7s\n'
  printf -- '!\t-\tBUILD SUCCESSFUL\n'
}

gradle_run 3 > "$here/gradle_run_small.log"
{
  printf -- '-\t-\tjava.lang.NumberFormatException: For input string: "x1"\n'
  printf 'Importer.java\t12\tat com.shop.importer.Importer.importRow\n'
  printf 'Importer.java\t21\tat com.shop.importer.Importer.commit\n'
  printf -- '-\t-\tException in thread "main" java.lang.IllegalStateException: import aborted\n'
  printf -- '-\t-\tCaused by: java.lang.NumberFormatException: For input string: "B-17"\n'
  report_facts
} > "$here/gradle_run_small.log.facts"

for run in bulk:1200:25 huge:7000:150; do
  name=gradle_run_${run%%:*}
  rest=${run#*:}
  gradle_run "${rest%%:*}" > "$here/$name.log"
  { importer_facts "$here/$name.log" "${rest#*:}"; report_facts; } > "$here/$name.log.facts"
  gzip -n -9 -f "$here/$name.log"
  mv "$here/$name.log.facts" "$here/$name.log.gz.facts"
done
