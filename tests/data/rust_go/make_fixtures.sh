#!/bin/sh
# Regenerates go_test_verbose_failures.txt from a real `go test -v ./...` run
# over a small module whose tests fail in three ways: t.Errorf, a failing
# table subtest and a panic inside a subtest. The facts that must survive
# compression (file:line and message of each failure, the failing test ids,
# the FAIL lines) are written to the .facts file beside it.
# Usage: tests/data/rust_go/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GOPATH="$work/gopath" GOCACHE="$work/cache" GOFLAGS=-mod=mod GOTOOLCHAIN=local TZ=UTC LC_ALL=C.UTF-8
mod="$work/src/acme"
mkdir -p "$mod/pkg/cart" "$mod/pkg/tax" "$mod/pkg/ledger"
printf 'module acme\n\ngo 1.19\n' > "$mod/go.mod"

cat > "$mod/pkg/cart/cart.go" <<'SRC'
package cart

func Add(a, b int) int { return a + b - 1 }

func Item(items []string, i int) string { return items[i] }
SRC
cat > "$mod/pkg/cart/cart_test.go" <<'SRC'
package cart

import "testing"

func TestAdd(t *testing.T) {
	if got := Add(2, 3); got != 5 {
		t.Errorf("Add(2, 3) = %d, want 5", got)
	}
}

func TestItem(t *testing.T) {
	t.Run("first", func(t *testing.T) {
		if Item([]string{"a"}, 0) != "a" {
			t.Fatal("first item")
		}
	})
	t.Run("past end", func(t *testing.T) {
		_ = Item([]string{"a"}, 3)
	})
}
SRC
cat > "$mod/pkg/tax/tax.go" <<'SRC'
package tax

func Rate(region string) float64 {
	if region == "eu" {
		return 0.2
	}
	return 0.1
}
SRC
cat > "$mod/pkg/tax/tax_test.go" <<'SRC'
package tax

import "testing"

func TestRate(t *testing.T) {
	for _, tc := range []struct {
		region string
		want   float64
	}{{"eu", 0.2}, {"us", 0.07}, {"ca", 0.1}} {
		t.Run(tc.region, func(t *testing.T) {
			if got := Rate(tc.region); got != tc.want {
				t.Errorf("Rate(%q) = %v, want %v", tc.region, got, tc.want)
			}
		})
	}
}
SRC
cat > "$mod/pkg/ledger/ledger.go" <<'SRC'
package ledger

func Balance(entries []int) int {
	sum := 0
	for _, e := range entries {
		sum += e
	}
	return sum
}
SRC
cat > "$mod/pkg/ledger/ledger_test.go" <<'SRC'
package ledger

import "testing"

func TestBalance(t *testing.T) {
	if Balance([]int{1, 2, 3}) != 6 {
		t.Fatal("sum")
	}
}

func TestEmpty(t *testing.T) {
	if Balance(nil) != 0 {
		t.Fatal("empty")
	}
}
SRC

cd "$mod"
# The failing run's exit status is the tests' verdict, not ours.
go test -v ./... > "$work/verbose.txt" 2>&1 || true
# Durations and the temporary root vary per run: fixed values keep the file stable.
sed -e "s|$work/src|/home/dev/src|g" -e 's/([0-9.]*s)/(0.00s)/' -e 's/\t[0-9.]*s$/\t0.012s/' \
  -e 's/+0x[0-9a-f]*$/+0x1d/' -e 's/0x[0-9a-f]\{6,\}/0xc000012345/g' \
  "$work/verbose.txt" > "$here/go_test_verbose_failures.txt"

cat > "$here/go_test_verbose_failures.txt.facts" <<'FACTS'
cart_test.go	7	Add(2, 3) = 4, want 5
tax_test.go	12	Rate("us") = 0.1, want 0.07
-	-	--- FAIL: TestAdd
-	-	--- FAIL: TestItem
-	-	--- FAIL: TestRate
-	-	panic: runtime error: index out of range [3] with length 1
-	-	FAIL	acme/pkg/cart
-	-	FAIL	acme/pkg/tax
-	-	TestItem/past_end
-	-	TestRate/us
/home/dev/src/acme/pkg/cart/cart_test.go	18	index out of range [3] with length 1
FACTS
