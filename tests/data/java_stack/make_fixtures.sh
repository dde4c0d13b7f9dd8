#!/bin/sh
# Regenerates the Java outputs of this directory from real javac and java runs
# (Debian's default-jdk), each with the facts that must survive it written to a
# .facts file beside it:
# - import_failures.log: an importer that prints the NumberFormatException of
#   three bad rows (each thrown inside the runtime's Integer.parseInt, below
#   which the importer's own frames sit), then dies of an uncaught exception
#   whose cause chain ends in a custom exception class;
# - import_bulk.log.gz and import_huge.log.gz: the same importer over enough
#   rows to print about 200 KiB and above 1 MiB of traces, every row's
#   failure its own, read as one run: the count of exception types is the
#   whole run's.
# Usage: tests/data/java_stack/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/src/com/shop/importer"
mkdir -p "$work/classes"
. "$here/importer_sources.sh"
write_importer "$work/src"
javac -d "$work/classes" "$src/RowRejected.java" "$src/Importer.java"
(cd "$work" && java -cp classes com.shop.importer.Importer 6 > "$work/small.log" 2>&1) || true
cp "$work/small.log" "$here/import_failures.log"
cat > "$here/import_failures.log.facts" <<'FACTS'
-	-	java.lang.NumberFormatException: For input string: "x1"
-	-	java.lang.NumberFormatException: For input string: ""
-	-	java.lang.NumberFormatException: For input string: "4.5"
Importer.java	7	at com.shop.importer.Importer.quantity
Importer.java	12	at com.shop.importer.Importer.importRow
Importer.java	31	at com.shop.importer.Importer.main
Importer.java	36	java.lang.IllegalStateException: import aborted
Importer.java	23	com.shop.importer.RowRejected: batch B-17 could not be committed
Importer.java	21	Caused by: java.lang.NumberFormatException: For input string: "B-17"
-	-	Exception in thread "main" java.lang.IllegalStateException: import aborted
-	-	[SUMMARY] 4 exceptions: 3 NumberFormatException, 1 IllegalStateException
FACTS
for run in bulk:1200:25 huge:7000:150; do
  name=import_${run%%:*}
  rest=${run#*:}
  rows=${rest%%:*}
  every=${rest#*:}
  (cd "$work" && java -cp classes com.shop.importer.Importer "$rows" > "$work/$name.log" 2>&1) || true
  cp "$work/$name.log" "$here/$name.log"
  importer_facts "$here/$name.log" "$every" > "$here/$name.log.facts"
  gzip -n -9 -f "$here/$name.log"
  mv "$here/$name.log.facts" "$here/$name.log.gz.facts"
done
