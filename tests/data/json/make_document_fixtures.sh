#!/bin/sh
# Copies real JSON documents from Debian packages, each one document read
# whole whatever its size: iso-codes' schema for ISO 3166-1 (under 2 KiB) and
# its ISO 3166-2 table (about 500 KiB), and libcloud's pricing data (above
# 1 MiB, the parallel road's size). Files above 100 KiB are stored gzipped.
# Usage: tests/data/json/make_document_fixtures.sh   (needs iso-codes and python3-libcloud)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp /usr/share/iso-codes/json/schema-3166-1.json "$here/document_iso_3166_1_schema.json"
gzip -9n < /usr/share/iso-codes/json/iso_3166-2.json > "$here/document_iso_3166_2.json.gz"
gzip -9n < /usr/lib/python3/dist-packages/libcloud/data/pricing.json > "$here/document_libcloud_pricing.json.gz"
