#!/bin/sh
# Copies real TOML documents from this machine:
#   tomlpp_example.toml          (< 2 KiB)  toml++'s example document (Debian libtomlplusplus-dev)
#   tomlpp_benchmark.toml        (~26 KiB)  toml++'s benchmark data
#   rust_channel_manifest.toml.gz (~1 MiB)  the installed Rust toolchain's channel manifest
#   netbox_poetry_lock.toml.gz  (~160 KiB) a Poetry lock file from Debian's ansible collections
#   mypy_modules.ini, mypy_ansible_core.ini   (~2 KiB) INI files from ansible-core
# test_document_values.py compares each with what decompress gives back, as parsed values.
# Usage: tests/data/toml_ini/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp /usr/share/doc/libtomlplusplus-dev/examples/example.toml "$here/tomlpp_example.toml"
cp /usr/share/doc/libtomlplusplus-dev/examples/benchmark_data.toml "$here/tomlpp_benchmark.toml"
gzip -9n < /root/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib/rustlib/multirust-channel-manifest.toml \
  > "$here/rust_channel_manifest.toml.gz"
# More sizes: a Poetry lock file (~160 KiB, the largest TOML between the two
# above), and INI files from Debian's ansible-core (< 2 KiB and ~2 KiB; no INI
# file on this machine is larger than 6 KiB).
gzip -9n < /usr/lib/python3/dist-packages/ansible_collections/netbox/netbox/poetry.lock > "$here/netbox_poetry_lock.toml.gz"
cp /usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity/mypy/modules.ini "$here/mypy_modules.ini"
cp /usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity/mypy/ansible-core.ini "$here/mypy_ansible_core.ini"
