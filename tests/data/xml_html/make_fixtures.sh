#!/bin/sh
# Copies real XML documents from Debian packages on this machine:
#   polkit_catalog.xml     (< 2 KiB)   polkit's XML catalog
#   xkb_evdev.xml.gz       (~240 KiB)  the X keyboard rules
#   freedesktop_mime.xml.gz (> 2 MiB)  shared-mime-info's type table (mixed content, many languages)
# test_document_values.py compares each with what decompress gives back, as parsed values.
# Usage: tests/data/xml_html/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp /usr/share/xml/polkit-1/catalog.xml "$here/polkit_catalog.xml"
gzip -9n < /usr/share/X11/xkb/rules/evdev.xml > "$here/xkb_evdev.xml.gz"
gzip -9n < /usr/share/mime/packages/freedesktop.org.xml > "$here/freedesktop_mime.xml.gz"
