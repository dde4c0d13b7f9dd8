#!/bin/sh
# Regenerates the real outputs of this directory and, beside each, the facts
# that must survive its compression:
# - go_test_build_failed.jsonl: `go test -json ./... 2>&1` over a module where
#   one package does not build (its compiler errors and "FAIL ... [build
#   failed]" are plain lines among the events) and two have failing tests.
# - ansible_events.jsonl: ansible-playbook writing its events as JSON lines
#   (the jsonl callback) for eight hosts, three of which fail a task; the
#   failure events stand in the middle of the stream.
# Usage: tests/data/ndjson/make_fixtures.sh   (writes next to this script;
# needs go and ansible)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

# --- ansible-playbook writing its events as JSON lines ---
# Eight hosts with the local connection; two fail a check that is allowed to
# fail and one fails a restart, so failure events stand in the middle.
cat > "$work/hosts.ini" <<'INV'
[app]
app1 ansible_connection=local
app2 ansible_connection=local
app3 ansible_connection=local
app4 ansible_connection=local
app5 ansible_connection=local
app6 ansible_connection=local
app7 ansible_connection=local
app8 ansible_connection=local
INV
cat > "$work/site.yml" <<'PLAY'
- name: Roll out
  hosts: app
  gather_facts: false
  tasks:
    - name: Check free disk
      ansible.builtin.command: /bin/true
      changed_when: false
    - name: Check schema version
      ansible.builtin.command: /bin/sh -c "{{ 'echo schema 41 is behind 42 >&2; exit 2' if inventory_hostname in ['app3', 'app6'] else 'echo schema 42' }}"
      changed_when: false
      ignore_errors: true
    - name: Render config
      ansible.builtin.debug:
        msg: "config for {{ inventory_hostname }}"
    - name: Restart service
      ansible.builtin.command: /bin/sh -c "{{ 'echo unit app.service not found >&2; exit 5' if inventory_hostname == 'app5' else 'true' }}"
    - name: Smoke test
      ansible.builtin.debug:
        msg: "ok"
PLAY
ANSIBLE_STDOUT_CALLBACK=ansible.posix.jsonl ANSIBLE_NOCOLOR=1 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 \
  ANSIBLE_LOCAL_TEMP="$work/tmp" ANSIBLE_HOME="$work/home" ANSIBLE_RETRY_FILES_ENABLED=0 \
  ansible-playbook -f 1 -i "$work/hosts.ini" "$work/site.yml" > "$work/events.jsonl" 2>&1 || true
# Times, durations and task ids vary per run: fixed values keep the file stable.
sed -e "s|$work|/home/dev/deploy|g" -e 's/"20[0-9][0-9]-[0-9-]*[T ][0-9:.]*Z\{0,1\}"/"2024-05-01T10:00:00.000000Z"/g' \
  -e 's/"delta": *"[^"]*"/"delta":"0:00:00.050000"/g' -e 's/"delta":"[^"]*"/"delta":"0:00:00.050000"/g' \
  -e 's/"id":"[0-9a-f-]*"/"id":"02fc0000-0001-0000-0000-000000000001"/g' \
  "$work/events.jsonl" > "$here/ansible_events.jsonl"
cat > "$here/ansible_events.jsonl.facts" <<'FACTS'
-	-	schema 41 is behind 42
-	-	unit app.service not found
~	-	"app3":\{[^\n]*"failed":true
~	-	"app6":\{[^\n]*"failed":true
~	-	"app5":\{[^\n]*"failed":true
FACTS
