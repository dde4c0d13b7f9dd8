#!/bin/sh
# Copies real YAML documents from Debian packages on this machine, and writes
# one above 1 MiB with PyYAML (Debian's python3-yaml) from a real JSON file:
#   ansible_failure_test.yml   (< 2 KiB)   ansible's own plugin documentation
#   aws_changelog.yaml.gz      (~200 KiB)  a collection's changelog, block scalars and long lists
#   endpoints.yaml.gz          (> 1 MiB)   botocore's endpoint table written as YAML
# test_document_values.py compares each with what decompress gives back, as parsed values.
# Usage: tests/data/yaml/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp /usr/lib/python3/dist-packages/ansible/plugins/test/failure.yml "$here/ansible_failure_test.yml"
gzip -9n < /usr/lib/python3/dist-packages/ansible_collections/community/aws/changelogs/changelog.yaml > "$here/aws_changelog.yaml.gz"
/usr/bin/python3 -c 'import json, sys, yaml; yaml.safe_dump(json.load(open(sys.argv[1])), sys.stdout, sort_keys=False)' \
  /usr/lib/google-cloud-sdk/lib/third_party/botocore/data/endpoints.json | gzip -9n > "$here/endpoints.yaml.gz"
