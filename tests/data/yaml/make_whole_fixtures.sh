#!/bin/sh
# Writes a YAML document above 1 MiB (the parallel road's size) with PyYAML
# (Debian's python3-yaml) from libcloud's real pricing data (python3-libcloud),
# to show that one document is read whole, never cut at the slicer's limits or
# at a chunk seam:
#   document_libcloud_pricing.yaml.gz   (> 1 MiB)
# test_whole_runs.py compares it with what decompress gives back, as parsed values.
# Usage: tests/data/yaml/make_whole_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c 'import json, sys, yaml; yaml.safe_dump(json.load(open(sys.argv[1])), sys.stdout, sort_keys=False)' \
  /usr/lib/python3/dist-packages/libcloud/data/pricing.json | gzip -9n > "$here/document_libcloud_pricing.yaml.gz"
