#!/bin/sh
# Regenerates real webpack and Vite builds of a small shop front end, each
# with the facts that must survive it in a .facts file beside it: a passing
# and a failing build of each tool (a syntax error in one module, an import of
# a module that does not exist in another), and a webpack build of many
# modules listed in full (--stats verbose) at ~200 KiB and over 1 MiB.
# webpack, webpack-cli and vite come from npm: NPM_HOME may name a directory
# whose node_modules holds them, otherwise they are installed in a temporary one.
# Usage: tests/data/webpack_vite/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "${NPM_HOME:-}" ]; then
  NPM_HOME="$work/npm"
  mkdir -p "$NPM_HOME"
  (cd "$NPM_HOME" && npm init -y >/dev/null && npm install --no-audit --no-fund webpack webpack-cli vite >/dev/null 2>&1)
fi
bin="$NPM_HOME/node_modules/.bin"

# app DIR MODULES: an entry that imports MODULES small modules.
app() {
  mkdir -p "$1/src"
  echo '<!doctype html><html><body><script type="module" src="/src/index.js"></script></body></html>' > "$1/index.html"
  : > "$1/src/index.js"
  n=1
  while [ "$n" -le "$2" ]; do
    printf 'export function price%s(cents) {\n  return (cents / 100).toFixed(2) + " EUR (%s)";\n}\n' "$n" "$n" > "$1/src/price$n.js"
    printf 'import { price%s } from "./price%s.js";\nconsole.log(price%s(%s));\n' "$n" "$n" "$n" "$n" >> "$1/src/index.js"
    n=$((n + 1))
  done
}

# break DIR: a syntax error in price2.js and an import of a missing module in price3.js.
break_app() {
  printf 'export function price2(cents) {\n  return (cents / 100).toFixed(2) + ;\n}\n' > "$1/src/price2.js"
  printf 'import { rate } from "./missing-rates.js";\nexport function price3(cents) {\n  return cents * rate;\n}\n' \
    > "$1/src/price3.js"
}

# run OUT DIR COMMAND...: runs a build in DIR (failing builds fail by design), fixing the root and the timings.
run() {
  out=$1 dir=$2
  shift 2
  (cd "$dir" && NO_COLOR=1 FORCE_COLOR=0 "$@" > "$work/out.txt" 2>&1) || true
  sed -e "s|$work|/home/dev|g" -e "s|$NPM_HOME|/home/dev/npm|g" -e 's/ in [0-9.]* \?m\?s\b/ in 100 ms/' \
    -e 's/built in [0-9.]*m\?s/built in 1.00s/' -e 's/^<t> \(.*\): [0-9.]* ms$/<t> \1: 1.5 ms/' \
    -e 's/^[0-9-]* [0-9:]*: webpack /2024-05-01 10:00:00: webpack /' "$work/out.txt" > "$out"
}

# webpack_cfg DIR [MODE]: a production build, or one in MODE; a development build keeps every module apart.
webpack_cfg() {
  cat > "$1/webpack.config.js" <<SRC
module.exports = { mode: '${2:-production}', devtool: false, entry: './src/index.js',
  output: { path: __dirname + '/dist' } };
SRC
}

app "$work/ok" 3 && webpack_cfg "$work/ok"
run "$here/webpack_ok.log" "$work/ok" "$bin/webpack"
app "$work/bad" 3 && webpack_cfg "$work/bad" && break_app "$work/bad"
run "$here/webpack_errors.log" "$work/bad" "$bin/webpack"
app "$work/vok" 3
run "$here/vite_ok.log" "$work/vok" "$bin/vite" build
app "$work/vbad" 3 && break_app "$work/vbad"
run "$here/vite_errors.log" "$work/vbad" "$bin/vite" build
app "$work/mid" 680 && webpack_cfg "$work/mid" development
run "$work/webpack_200k.log" "$work/mid" "$bin/webpack" --stats verbose
gzip -9n -c "$work/webpack_200k.log" > "$here/webpack_200k.log.gz"
app "$work/huge" 3600 && webpack_cfg "$work/huge" development && break_app "$work/huge"
run "$work/webpack_huge.log" "$work/huge" "$bin/webpack" --stats verbose
gzip -9n -c "$work/webpack_huge.log" > "$here/webpack_huge.log.gz"
errors_facts() {
  cat <<'FACTS'
./src/price2.js	2	Module parse failed: Unexpected token (2:36)
./src/price3.js	1	Module not found: Error: Can't resolve './missing-rates.js'
-	-	compiled with 2 errors
!	-	compiled successfully
FACTS
}
errors_facts > "$here/webpack_errors.log.facts"
errors_facts > "$here/webpack_huge.log.gz.facts"
cat > "$here/webpack_ok.log.facts" <<'FACTS'
-	-	main.js
-	-	140 bytes
-	-	compiled successfully
FACTS
cat > "$here/webpack_200k.log.gz.facts" <<'FACTS'
-	-	asset main.js
-	-	./src/price680.js
-	-	compiled successfully
FACTS
cat > "$here/vite_ok.log.facts" <<'FACTS'
-	-	7 modules transformed.
-	-	dist/index.html
-	-	✓ built in
FACTS
cat > "$here/vite_errors.log.facts" <<'FACTS'
-	-	✗ Build failed
-	-	Build failed with 2 errors:
-	-	[PARSE_ERROR] Unexpected token
src/price2.js	2	╭─[ src/price2.js:2:37 ]
-	-	[UNRESOLVED_IMPORT] Could not resolve './missing-rates.js' in src/price3.js
src/price3.js	1	╭─[ src/price3.js:1:22 ]
!	-	✓ built in
FACTS
ls -l "$here"/*.log "$work"/*.log >&2
