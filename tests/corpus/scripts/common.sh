# Sourced by the generate_*.sh scripts: strict mode, the corpus directory, a throw-away work directory that is
# removed on exit, a fixed time zone and locale, a HOME of its own (so no user configuration leaks into the
# outputs), and out DIR/NAME, which makes the output's directory and prints its path.
set -euo pipefail
corpus=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "/tmp/corpus-$1.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Toolchains found through HOME keep their real place.
export RUSTUP_HOME="${RUSTUP_HOME:-$HOME/.rustup}" CARGO_HOME="${CARGO_HOME:-$HOME/.cargo}"
export TZ=UTC LC_ALL=C.UTF-8 HOME="$work/home"
mkdir -p "$HOME"
python="${PYTHON:-$(cd "$corpus/../.." && pwd)/scripts/python313}"
out() { mkdir -p "$corpus/$(dirname "$1")"; echo "$corpus/$1"; }
