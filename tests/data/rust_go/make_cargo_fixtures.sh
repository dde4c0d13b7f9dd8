#!/bin/sh
# Regenerates the cargo and rustc outputs of this directory from this
# machine's toolchain, offline, on crates with no dependencies:
#   cargo_test_failures.txt   `cargo test` with passing, failing (assert_eq,
#                             expect on an Err) and ignored tests
#   cargo_test_backtrace.txt  the same run with RUST_BACKTRACE=1
#   rustc_mismatch.txt        `cargo build` of a crate with type mismatches,
#                             an unknown name and a borrow error: label lines
#                             say what was expected and what was found
#   rustc_many_errors.txt.gz  the same kinds of error over a generated crate
#                             of a few hundred functions (about 200 KiB)
#   rustc_huge_errors.txt.gz  the same above 1 MiB
# Each output has a .facts file beside it.
# Usage: tests/data/rust_go/make_cargo_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="/root/.cargo/bin:$PATH" CARGO_HOME="$work/cargo" CARGO_TERM_COLOR=never TZ=UTC LC_ALL=C.UTF-8
unset RUSTFLAGS

# Thread ids, durations and the toolchain's commit differ per run.
stable() {
  sed -e "s|$work|/home/dev|g" -e "s/' ([0-9]*) panicked/' panicked/" \
    -e 's/finished in [0-9.]*s/finished in 0.01s/' -e 's/in [0-9.]*s$/in 0.52s/' \
    -e 's|/rustc/[0-9a-f]*/|/rustc/0000000000000000000000000000000000000000/|' \
    -e 's/(\(.*\)-[0-9a-f]\{16\})/(\1-0123456789abcdef)/'
}

# --- cargo test: 2 passed, 3 failed, 1 ignored ---
cd "$work" && cargo new --lib --offline -q shop && cd shop
cat > src/lib.rs <<'SRC'
pub fn total(prices: &[u32]) -> u32 {
    prices.iter().sum::<u32>() - 1
}

pub fn parse_qty(s: &str) -> u32 {
    s.parse().expect("quantity must be a number")
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn total_of_three() {
        assert_eq!(total(&[1, 2, 3]), 6);
    }

    #[test]
    fn total_of_one() {
        assert_eq!(total(&[5]), 5, "single price");
    }

    #[test]
    fn parse_ok() {
        assert_eq!(parse_qty("4"), 4);
    }

    #[test]
    fn parse_bad() {
        parse_qty("four");
    }

    #[test]
    fn parse_zero() {
        assert_eq!(parse_qty("0"), 0);
    }

    #[test]
    #[ignore]
    fn slow_inventory() {
        assert!(true);
    }
}
SRC
# One test thread keeps the order of the results stable.
RUST_BACKTRACE=0 cargo test --offline -- --test-threads=1 > "$work/test.txt" 2>&1 || true
stable < "$work/test.txt" > "$here/cargo_test_failures.txt"
RUST_BACKTRACE=1 cargo test --offline -- --test-threads=1 > "$work/test_bt.txt" 2>&1 || true
stable < "$work/test_bt.txt" > "$here/cargo_test_backtrace.txt"
for f in cargo_test_failures.txt cargo_test_backtrace.txt; do
  cat > "$here/$f.facts" <<'FACTS'
src/lib.rs	15	assertion `left == right` failed
src/lib.rs	20	assertion `left == right` failed: single price
src/lib.rs	6	quantity must be a number: ParseIntError { kind: InvalidDigit }
-	-	tests::total_of_three
-	-	tests::total_of_one
-	-	tests::parse_bad
-	-	left: 5
-	-	right: 6
-	-	left: 4
-	-	right: 5
-	-	test result: FAILED. 2 passed; 3 failed; 1 ignored
-	-	error: test failed, to rerun pass `--lib`
!	-	4 passed
!	-	0 ignored
FACTS
done

# --- cargo build: type mismatches with their labels ---
cd "$work" && cargo new --lib --offline -q ledger && cd ledger
cat > src/lib.rs <<'SRC'
pub struct Entry {
    pub name: String,
    pub amount: u32,
}

pub fn make(amount: u32) -> Entry {
    Entry { name: amount, amount }
}

pub fn label(e: &Entry) -> &str {
    let n: u64 = e.amount;
    &e.name
}

pub fn total(entries: &[Entry]) -> u32 {
    entries.iter().map(|e| e.amount).sum::<u32>() + missing_fee
}

pub fn first(entries: Vec<Entry>) -> String {
    let moved = entries;
    entries[0].name.clone()
}
SRC
cargo build --offline > "$work/build.txt" 2>&1 || true
stable < "$work/build.txt" > "$here/rustc_mismatch.txt"
cat > "$here/rustc_mismatch.txt.facts" <<'FACTS'
src/lib.rs	7	Entry { name: amount, amount }
src/lib.rs	11	let n: u64 = e.amount;
src/lib.rs	16	cannot find value `missing_fee` in this scope
src/lib.rs	21	borrow of moved value: `entries`
-	-	error[E0308]: mismatched types
-	-	expected `String`, found `u32`
-	-	expected `u64`, found `u32`
-	-	expected due to this
-	-	error[E0425]: cannot find value `missing_fee` in this scope
-	-	error[E0382]: borrow of moved value: `entries`
-	-	value moved here
-	-	value borrowed here after move
-	-	error: could not compile `ledger` (lib) due to 4 previous errors; 1 warning emitted
FACTS

# --- many errors: a generated crate, n functions of four errors each ---
gen() {
  n=$1
  dir="$work/bulk$n"
  cargo new --lib --offline -q "$dir" 2>/dev/null || cargo new --lib --offline -q --name bulk "$dir"
  i=0
  {
    echo 'pub struct Row { pub id: String, pub qty: u32 }'
    while [ "$i" -lt "$n" ]; do
      echo "pub fn row_$i(q: u32) -> Row { Row { id: q, qty: q } }"
      echo "pub fn qty_$i(r: &Row) -> u64 { let v: u64 = r.qty; v + limit_$i }"
      i=$((i + 1))
    done
  } > "$dir/src/lib.rs"
  (cd "$dir" && cargo build --offline > "$work/bulk$n.txt" 2>&1 || true)
  stable < "$work/bulk$n.txt"
}
gen 170 | gzip -9n > "$here/rustc_many_errors.txt.gz"
gen 900 | gzip -9n > "$here/rustc_huge_errors.txt.gz"
for pair in many:169 huge:899; do
  last=${pair#*:}
  cat > "$here/rustc_${pair%%:*}_errors.txt.gz.facts" <<FACTS
src/lib.rs	2	Row { id: q, qty: q }
src/lib.rs	3	let v: u64 = r.qty;
src/lib.rs	3	cannot find value \`limit_0\` in this scope
-	-	cannot find value \`limit_$last\` in this scope
-	-	expected \`String\`, found \`u32\`
-	-	expected \`u64\`, found \`u32\`
FACTS
done
