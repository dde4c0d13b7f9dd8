#!/bin/sh
# Regenerates shell sessions in which real JSON, YAML and XML documents stand
# between the output of other commands: botocore's endpoint table and
# iso-codes' tables (JSON, pretty and minified by jq), a SARIF report of
# clang's analyzer (pretty and minified), a pytest JUnit report (as pytest
# writes it and as xmllint formats it), Kubernetes manifests written by
# kubectl without a cluster, and Ansible's routing table (YAML with a comment
# header and no "---"). Each document is read whole, whatever its size and
# road: it comes back with the same values (test_documents_among_output.py),
# and no piece of it reaches a reader of another kind.
#   documents_among_output_small.log      under 2 KiB
#   documents_among_output_bulk.log.gz    about 200 KiB
#   documents_among_output_huge.log.gz    above 1 MiB (the parallel road's size)
# Usage: tests/data/json/make_among_output_fixtures.sh
#   (needs kubectl, clang, jq, xmllint, iso-codes, ansible, google-cloud-sdk and the system's python3-pytest)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C.UTF-8 TZ=UTC
work=$(mktemp -d /tmp/documents-among-output.XXXXXX)
trap 'rm -rf "$work"' EXIT
iso=/usr/share/iso-codes/json
routing=/usr/lib/python3/dist-packages/ansible/config/ansible_builtin_runtime.yml
endpoints=/usr/lib/google-cloud-sdk/lib/third_party/botocore/data/endpoints.json
# A command as a prompt shows it, then what it printed; the next prompt
# starts a line of its own, as a shell's does after a file without a final
# line feed.
run() {
  echo "\$ $*"
  "$@" > "$work/printed" 2>&1 || true
  cat "$work/printed"
  if [ -s "$work/printed" ] && [ "$(tail -c 1 "$work/printed" | od -An -c | tr -d ' ')" != '\n' ]; then echo; fi
}
facts() {
  for text in "$@"; do printf -- '-\t-\t%s\n' "$text"; done
}

# The analyzer's findings on a small C file, and a pytest run with failures.
cat > "$work/orders.c" <<'C'
#include <stdlib.h>
int first_quantity(int *quantities) { if (!quantities) return *quantities; return quantities[0]; }
void reserve(void) { char *buffer = malloc(16); (void)buffer; }
int average(int total) { int count = 0; return total / count; }
C
mkdir "$work/suite"
cat > "$work/suite/test_orders.py" <<'PY'
import pytest


def total(items):
    return sum(q * p for q, p in items)


@pytest.mark.parametrize("n", range(40))
def test_total_of_n_items(n):
    assert total([(1, 2)] * n) == 2 * n


def test_discount_applied():
    assert total([(3, 5)]) == 14


def test_missing_order():
    orders = {}
    assert orders["A-17"] == 1


@pytest.mark.skip(reason="needs a database")
def test_persisted():
    pass
PY
(cd "$work" && clang --analyze --analyzer-output sarif -o report.sarif orders.c >/dev/null 2>&1 || true)
(cd "$work/suite" && /usr/bin/python3 -m pytest -q -p no:cacheprovider --junitxml="$work/report.xml" >/dev/null 2>&1 || true)

cd "$work"
{
  run kubectl create configmap app-config --from-literal=mode=prod --from-literal=region=eu-west-1 \
    --from-literal=replicas=3 --dry-run=client -o yaml
  run cat "$iso/schema-15924.json"
  run echo done
} > "$here/documents_among_output_small.log"
facts "region: eu-west-1" "done" > "$here/documents_among_output_small.log.facts"

{
  run dpkg-query -W -f '${Package} ${Version}\n' clang jq kubectl
  run cat report.sarif
  run jq -c . report.sarif
  run kubectl create deployment web --image=nginx:1.25 --replicas=3 --port=8080 --dry-run=client -o yaml
  run kubectl create service clusterip web --tcp=80:8080 --dry-run=client -o yaml
  run cat report.xml
  run xmllint --format report.xml
  run cat "$iso/iso_3166-1.json"
  run jq -c . "$iso/iso_4217.json"
  run head -n 3000 "$routing"
  run wc -c report.sarif report.xml "$iso/iso_3166-1.json"
} > "$here/documents_among_output_bulk.log"
facts "ansible.builtin.local" test_missing_order "Division by zero" \
  > "$here/documents_among_output_bulk.log.facts"

{
  run dpkg-query -W -f '${Package} ${Version}\n' ansible jq kubectl
  run cat "$endpoints"
  run kubectl create deployment api --image=registry.example/api:2.4 --replicas=5 --dry-run=client -o yaml
  run cat "$routing"
  run jq -c . "$iso/iso_3166-1.json"
  run cat report.sarif
  run xmllint --format report.xml
  run wc -l "$endpoints" "$routing"
} > "$here/documents_among_output_huge.log"
facts "      redirect: community.general.zypper" s3.dualstack.us-east-1.amazonaws.com \
  > "$here/documents_among_output_huge.log.facts"

for name in documents_among_output_bulk documents_among_output_huge; do
  gzip -n -9 -f "$here/$name.log"
  mv "$here/$name.log.facts" "$here/$name.log.gz.facts"
done
