#!/bin/sh
# Regenerates the real outputs of this directory and, beside each, the facts
# that must survive its compression:
# - go_test_build_failed.jsonl: `go test -json ./... 2>&1` over a module where
#   one package does not build (its compiler errors and "FAIL ... [build
#   failed]" are plain lines among the events) and two have failing tests.
# - postgres_jsonlog.jsonl: a PostgreSQL server writing its log as JSON lines
#   (log_destination=jsonlog) while a client runs 60 statements, some of
#   which fail; the errors stand in the middle of the stream.
# Usage: tests/data/ndjson/make_fixtures.sh   (writes next to this script;
# needs go, and the PostgreSQL server binaries for the second file)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pg_pid=
cleanup() {
  if [ -n "$pg_pid" ]; then kill "$pg_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export GOPATH="$work/gopath" GOCACHE="$work/cache" GOFLAGS=-mod=mod GOTOOLCHAIN=local TZ=UTC LC_ALL=C.UTF-8

# --- go test -json with a build failure ---
mod="$work/src/acme"
mkdir -p "$mod/pkg/money" "$mod/pkg/cart" "$mod/pkg/tax"
printf 'module acme\n\ngo 1.19\n' > "$mod/go.mod"
cat > "$mod/pkg/money/money.go" <<'SRC'
package money

func Cents(x int) int { return x * 100 }
func Round(x float64) int { return roundHalf(x) }
SRC
cat > "$mod/pkg/money/money_test.go" <<'SRC'
package money

import "testing"

func TestCents(t *testing.T) {
	if Cents(2) != 200 {
		t.Fatal("bad")
	}
}
SRC
cat > "$mod/pkg/cart/cart.go" <<'SRC'
package cart

func Add(a, b int) int { return a + b - 1 }
SRC
cat > "$mod/pkg/cart/cart_test.go" <<'SRC'
package cart

import "testing"

func TestAdd(t *testing.T) {
	if got := Add(2, 3); got != 5 {
		t.Errorf("Add(2, 3) = %d, want 5", got)
	}
}

func TestAddZero(t *testing.T) {
	if got := Add(0, 0); got != 0 {
		t.Errorf("Add(0, 0) = %d, want 0", got)
	}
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
	}{{"eu", 0.2}, {"us", 0.07}} {
		t.Run(tc.region, func(t *testing.T) {
			if got := Rate(tc.region); got != tc.want {
				t.Errorf("Rate(%q) = %v, want %v", tc.region, got, tc.want)
			}
		})
	}
}

func TestEU(t *testing.T) {
	if Rate("eu") != 0.2 {
		t.Fatal("eu")
	}
}
SRC
cd "$mod"
go test -json ./... > "$work/go.jsonl" 2>&1 || true
# Times and durations vary per run: fixed values keep the file stable.
sed -e 's/"Time":"[^"]*"/"Time":"2024-05-01T10:00:00.000000Z"/' -e 's/"Elapsed":[0-9.]*/"Elapsed":0.01/' \
  -e 's/\(\\t\)[0-9.]*s\\n"/\10.012s\\n"/' "$work/go.jsonl" > "$here/go_test_build_failed.jsonl"
cat > "$here/go_test_build_failed.jsonl.facts" <<'FACTS'
pkg/money/money.go	4	undefined: roundHalf
-	-	acme/pkg/money [build failed]
cart_test.go	7	Add(2, 3) = 4, want 5
cart_test.go	13	Add(0, 0) = -1, want 0
tax_test.go	12	Rate("us") = 0.1, want 0.07
-	-	TestAdd
-	-	TestAddZero
-	-	TestRate/us
~	-	SUMMARY: 3 packages, .* 4 failed
-	-	build failed
FACTS

# --- PostgreSQL writing JSON log lines ---
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$pg_bin" ]; then
  echo "no PostgreSQL server binaries: postgres_jsonlog.jsonl left as it is" >&2
  exit 0
fi
run_as=""
if [ "$(id -u)" = 0 ]; then
  # initdb refuses to run as root.
  chown -R nobody "$work"
  run_as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
$run_as "$pg_bin/initdb" -D "$work/pg" -U dev --no-sync > /dev/null
cat >> "$work/pg/postgresql.conf" <<'CONF'
listen_addresses = ''
unix_socket_directories = '/tmp'
port = 54329
logging_collector = on
log_destination = 'jsonlog'
log_directory = 'log'
log_filename = 'server'
log_statement = 'all'
log_min_messages = info
CONF
$run_as "$pg_bin/postgres" -D "$work/pg" > /dev/null 2>&1 &
pg_pid=$!
for _ in $(seq 50); do
  if $run_as "$pg_bin/pg_isready" -h /tmp -p 54329 > /dev/null 2>&1; then break; fi
  sleep 0.2
done
sql="$work/orders.sql"
{
  echo "CREATE TABLE orders (id int PRIMARY KEY, sku text NOT NULL, qty int CHECK (qty > 0));"
  i=1
  while [ "$i" -le 60 ]; do
    case $((i % 10)) in
      3) echo "INSERT INTO orders VALUES ($((i - 1)), 'sku-$i', 1);" ;;   # duplicate key
      6) echo "INSERT INTO orders VALUES ($i, 'sku-$i', 0);" ;;           # check constraint
      *) echo "INSERT INTO orders VALUES ($i, 'sku-$i', $((i % 5 + 1)));" ;;
    esac
    i=$((i + 1))
  done
  echo "SELECT count(*) FROM orders;"
} > "$sql"
chmod a+r "$sql"
$run_as "$pg_bin/psql" -h /tmp -p 54329 -U dev -d postgres -q -f "$sql" > /dev/null 2>&1 || true
kill "$pg_pid"
wait "$pg_pid" 2>/dev/null || true
pg_pid=
# Times, process ids and session ids vary per run: fixed values keep the file stable.
sed -e 's/"timestamp":"[^"]*"/"timestamp":"2024-05-01 10:00:00.000 UTC"/' -e 's/"pid":[0-9]*/"pid":4242/' \
  -e 's/"session_id":"[^"]*"/"session_id":"6630a1b0.1092"/' -e 's/"session_start":"[^"]*"/"session_start":"2024-05-01 10:00:00 UTC"/' \
  -e 's/"txid":[0-9]*/"txid":0/' -e 's/"vxid":"[^"]*"/"vxid":"3\/1"/' -e 's/"line_num":[0-9]*/"line_num":1/' \
  -e 's/"query_id":[-0-9]*/"query_id":0/' "$work/pg/log/server.json" > "$here/postgres_jsonlog.jsonl"
{
  echo "-	-	duplicate key value violates unique constraint \\\"orders_pkey\\\""
  echo "-	-	new row for relation \\\"orders\\\" violates check constraint \\\"orders_qty_check\\\""
  echo "-	-	Key (id)=(52) already exists."
  echo "-	-	INSERT INTO orders VALUES (56, 'sku-56', 0);"
} > "$here/postgres_jsonlog.jsonl.facts"
