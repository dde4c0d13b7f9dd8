#!/bin/sh
# Regenerates the order service's log (service.py) as `make check` prints it:
# make's directory and command lines, the service's log of tracebacks, then
# the check that fails on it. Each output has a .facts file beside it:
#   make_check_small.log    2 orders
#   make_check_400.log.gz   400 orders (about 200 KiB)
#   make_check_2400.log.gz  2400 orders (above 1 MiB, the parallel road's size)
# The tracebacks between make's lines are one run: its count of exception
# types is the whole run's, and make's report of the failed check is kept.
# Usage: tests/data/python_traceback/make_make_check_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
mkdir -p "$work/suite"
cp "$here/service.py" "$work/suite/service.py"
printf 'check:\n\tpython3 service.py $(N) 2>&1 | tee orders.log\n\t! grep -q " ERROR orders: " orders.log\n' \
  > "$work/suite/Makefile"
for run in small:2 400:400 2400:2400; do
  name=make_check_${run%%:*}
  (cd "$work" && make -C suite check N="${run#*:}" > "$work/$name.log" 2>&1) || true
  sed "s|$work|/home/dev|g" "$work/$name.log" > "$here/$name.log"
  {
    # Under 2 KiB the log comes back as it stands: a summary of two tracebacks would cost more than it saves.
    python3 "$here/service_facts.py" "$here/$name.log" | if [ "${run%%:*}" = small ]; then grep -v SUMMARY; else cat; fi
    printf -- "-\t-\tpython3 service.py %s 2>&1 | tee orders.log\n" "${run#*:}"
    printf -- "-\t-\tmake: *** [Makefile:3: check] Error 1\n"
    printf -- "-\t-\tmake: Leaving directory '/home/dev/suite'\n"
  } > "$here/$name.log.facts"
  if [ "${run%%:*}" != small ]; then
    gzip -n -9 -f "$here/$name.log"
    mv "$here/$name.log.facts" "$here/$name.log.gz.facts"
  fi
done
