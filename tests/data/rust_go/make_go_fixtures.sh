#!/bin/sh
# Regenerates the Go outputs of this directory and of ../ndjson from this
# machine's go toolchain, over a small module of three packages:
#   rust_go/go_build_vet.txt      `go build ./...` then `go vet ./...`: errors
#                                 of several packages, each under its
#                                 "# package" header
#   rust_go/go_test_panic.txt     `go test -v ./...` where a test panics in
#                                 the code under test and others fail
#   ndjson/go_test_panic.jsonl    the same run as `go test -json`: the panic's
#                                 user frames sit below runtime frames
#   rust_go/go_test_many.txt.gz   `go test -v` of a generated package whose
#                                 tests fail one by one (about 200 KiB)
#   ndjson/go_test_many.jsonl.gz  the same as `go test -json` (above 1 MiB)
# Each output has a .facts file beside it.
# Usage: tests/data/rust_go/make_go_fixtures.sh   (writes here and to ../ndjson)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
nd="$here/../ndjson"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
export GOPATH="$work/gopath" GOCACHE="$work/cache" GOFLAGS=-mod=mod GOTOOLCHAIN=local TZ=UTC LC_ALL=C.UTF-8

# Durations, addresses and the temporary root vary per run.
stable() {
  sed -e "s|$work/src|/home/dev/src|g" -e 's/([0-9.]*s)/(0.00s)/g' -e 's/\t[0-9.]*s$/\t0.012s/' \
    -e 's/+0x[0-9a-f]*/+0x1d/g' -e 's/0x[0-9a-f]\{6,\}/0xc000012345/g' \
    -e 's/"Time":"[^"]*"/"Time":"2026-12-14T10:00:00.000000Z"/' -e 's/"Elapsed":[0-9.]*/"Elapsed":0.01/' \
    -e 's/\(\\t\)[0-9.]*s\\n"/\10.012s\\n"/' -e 's/goroutine [0-9]* \[/goroutine 7 [/'
}

mod="$work/src/example.com/shop"
mkdir -p "$mod/cart" "$mod/payment" "$mod/report"
printf 'module example.com/shop\n\ngo 1.19\n' > "$mod/go.mod"

# --- go build / go vet: errors in two packages, vet findings in a third ---
cat > "$mod/cart/cart.go" <<'SRC'
package cart

import "fmt"

func Total(prices []int) int {
	sum := 0
	for _, p := range prices {
		sum += p
	}
	return sum + undefinedFee
}

func Label(n int) string {
	return fmt.Sprintf("%d items", n, "extra")
}
SRC
cat > "$mod/payment/payment.go" <<'SRC'
package payment

func Charge(amount int) string {
	var cents string = amount * 100
	return undefinedGateway(cents)
}
SRC
cat > "$mod/report/report.go" <<'SRC'
package report

import "fmt"

func Line(name string, qty int) string {
	return fmt.Sprintf("%s: %s", name, qty)
}

func Print(name string) {
	fmt.Printf("%d\n", name)
}
SRC
cd "$mod"
{ go build ./... 2>&1; go vet ./... 2>&1; } > "$work/build.txt" || true
stable < "$work/build.txt" > "$here/go_build_vet.txt"
cat > "$here/go_build_vet.txt.facts" <<'FACTS'
cart/cart.go	10	undefined: undefinedFee
payment/payment.go	4	cannot use amount * 100 (value of type int) as string value in variable declaration
payment/payment.go	5	undefined: undefinedGateway
report/report.go	6	fmt.Sprintf format %s has arg qty of wrong type int
report/report.go	10	fmt.Printf format %d has arg name of wrong type string
-	-	# example.com/shop/cart
-	-	# example.com/shop/payment
-	-	# example.com/shop/report
FACTS

# --- go test: a panic in the code under test, a failed check, a failed subtest ---
cat > "$mod/cart/cart.go" <<'SRC'
package cart

type Line struct {
	Price int
	Qty   int
}

func Total(lines []Line) int {
	sum := 0
	for _, l := range lines {
		sum += l.Price * l.Qty
	}
	return sum - 1
}

func Discount(lines []*Line) int {
	return lines[0].Price / 10
}
SRC
cat > "$mod/cart/cart_test.go" <<'SRC'
package cart

import "testing"

func TestTotal(t *testing.T) {
	got := Total([]Line{{Price: 500, Qty: 3}})
	if got != 1500 {
		t.Errorf("Total() = %d, want 1500", got)
	}
}

func TestTotalEmpty(t *testing.T) {
	if Total(nil) != 0 {
		t.Fatalf("Total(nil) = %d, want 0", Total(nil))
	}
}

func TestDiscount(t *testing.T) {
	cases := []struct {
		name string
		in   []*Line
		want int
	}{
		{"ten", []*Line{{Price: 100}}, 10},
		{"nil line", []*Line{nil}, 0},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			if got := Discount(tc.in); got != tc.want {
				t.Errorf("Discount() = %d, want %d", got, tc.want)
			}
		})
	}
}
SRC
cat > "$mod/payment/payment.go" <<'SRC'
package payment

func Charge(amount int) int { return amount * 100 }
SRC
cat > "$mod/payment/payment_test.go" <<'SRC'
package payment

import "testing"

func TestCharge(t *testing.T) {
	if Charge(3) != 300 {
		t.Fatal("Charge(3)")
	}
}
SRC
cat > "$mod/report/report.go" <<'SRC'
package report

import "fmt"

func Line(name string, qty int) string { return fmt.Sprintf("%s: %d", name, qty) }
SRC
go test -v ./... > "$work/test.txt" 2>&1 || true
stable < "$work/test.txt" > "$here/go_test_panic.txt"
go test -json ./... > "$work/test.jsonl" 2>&1 || true
stable < "$work/test.jsonl" > "$nd/go_test_panic.jsonl"
for f in "$here/go_test_panic.txt" "$nd/go_test_panic.jsonl"; do
  cat > "$f.facts" <<'FACTS'
cart_test.go	8	Total() = 1499, want 1500
cart_test.go	14	Total(nil) = -1, want 0
cart.go	17	example.com/shop/cart.Discount
cart_test.go	29	example.com/shop/cart.TestDiscount.func1
-	-	TestTotal
-	-	TestTotalEmpty
-	-	TestDiscount/nil_line
-	-	panic: runtime error: invalid memory address or nil pointer dereference
FACTS
done
# go test's own verdict lines, and the counts that the events give.
printf -- '-\t-\tFAIL\texample.com/shop/cart\n-\t-\tok  \texample.com/shop/payment\n' >> "$here/go_test_panic.txt.facts"
printf -- '~\t-\texample.com/shop/cart \\| 5 tests, 1 passed, 4 failed\n' >> "$nd/go_test_panic.jsonl.facts"

# --- many failing tests in one package ---
mkdir -p "$mod/stock"
printf 'package stock\n\nfunc Level(n int) int { return n - 1 }\n' > "$mod/stock/stock.go"
gen_tests() {
  n=$1
  {
    printf 'package stock\n\nimport "testing"\n'
    i=0
    while [ "$i" -lt "$n" ]; do
      printf '\nfunc TestLevel%d(t *testing.T) {\n\tt.Logf("checking level %d of the warehouse")\n\tif got := Level(%d); got != %d {\n\t\tt.Errorf("Level(%d) = %%d, want %d", got)\n\t}\n}\n' \
        "$i" "$i" "$i" "$i" "$i" "$i"
      i=$((i + 1))
    done
  } > "$mod/stock/stock_test.go"
}
gen_tests 1200
go test -v ./stock/ > "$work/many.txt" 2>&1 || true
stable < "$work/many.txt" | gzip -9n > "$here/go_test_many.txt.gz"
gen_tests 1800
go test -json ./stock/ > "$work/many.jsonl" 2>&1 || true
stable < "$work/many.jsonl" | gzip -9n > "$nd/go_test_many.jsonl.gz"
cat > "$here/go_test_many.txt.gz.facts" <<'FACTS'
stock_test.go	8	Level(0) = -1, want 0
stock_test.go	8401	Level(1199) = 1198, want 1199
-	-	--- FAIL: TestLevel0
-	-	--- FAIL: TestLevel1199
-	-	FAIL	example.com/shop/stock
FACTS
cat > "$nd/go_test_many.jsonl.gz.facts" <<'FACTS'
stock_test.go	8	Level(0) = -1, want 0
stock_test.go	12601	Level(1799) = 1798, want 1799
-	-	TestLevel1799
FACTS
