#!/bin/sh
# Copies real JSON documents from Debian packages on this machine:
#   iso_639_5_schema.json  (< 2 KiB)   a JSON schema of iso-codes
#   iso_3166_2.json.gz     (~500 KiB)  iso-codes' subdivision table
#   pricing.json.gz        (> 1 MiB)   libcloud's price table, deep objects and many numbers
#   endpoints.json.gz      (~800 KiB)  botocore's endpoint table
# test_document_values.py compares each with what decompress gives back, as parsed values.
# Usage: tests/data/json/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp /usr/share/iso-codes/json/schema-639-5.json "$here/iso_639_5_schema.json"
gzip -9n < /usr/share/iso-codes/json/iso_3166-2.json > "$here/iso_3166_2.json.gz"
gzip -9n < /usr/lib/python3/dist-packages/libcloud/data/pricing.json > "$here/pricing.json.gz"
gzip -9n < /usr/lib/google-cloud-sdk/lib/third_party/botocore/data/endpoints.json > "$here/endpoints.json.gz"
