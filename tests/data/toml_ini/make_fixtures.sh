#!/bin/sh
# Copies real TOML documents from this machine:
#   tomlpp_example.toml          (< 2 KiB)  toml++'s example document (Debian libtomlplusplus-dev)
#   tomlpp_benchmark.toml        (~26 KiB)  toml++'s benchmark data
#   rust_channel_manifest.toml.gz (~1 MiB)  the installed Rust toolchain's channel manifest
# test_document_values.py compares each with what decompress gives back, as parsed values.
# Usage: tests/data/toml_ini/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp /usr/share/doc/libtomlplusplus-dev/examples/example.toml "$here/tomlpp_example.toml"
cp /usr/share/doc/libtomlplusplus-dev/examples/benchmark_data.toml "$here/tomlpp_benchmark.toml"
gzip -9n < /root/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib/rustlib/multirust-channel-manifest.toml \
  > "$here/rust_channel_manifest.toml.gz"
