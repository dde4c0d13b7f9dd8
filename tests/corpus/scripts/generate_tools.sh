#!/bin/bash
# Regenerates the outputs of command-line tools that the other scripts do not run: go test (-json and -v),
# pytest with a JUnit report, shellcheck findings written as a SARIF log, protoc, readelf and objdump, ls -l,
# diff -u, env, Maven with javac, ansible-playbook against this machine, CTest on its own, a long git log and
# cvs -n update; and mixed outputs as they reach a user: a CI job log that wraps a CMake build, an application
# log with a Python traceback inside, and a shell session of several commands. Everything runs offline in a
# throw-away directory shown as /home/dev.
source "$(dirname "$0")/common.sh" tools
export TERM=dumb NO_COLOR=1
root="$work/home/dev"
mkdir -p "$root"
# keep FILE NAME: FILE into the corpus as NAME, with the throw-away root shown as /home/dev.
keep() { sed -e "s#$root#/home/dev#g" -e "s#$work#/tmp#g" "$1" > "$(out "$2")"; }
# run FILE COMMAND...: the command's output and errors into FILE; a failing command is what we want to see.
run() { local file=$1; shift; "$@" > "$file" 2>&1 || true; }

##### go test: a module of three packages, one with a failing test and one that panics
mod="$root/src/ledger"
mkdir -p "$mod/money" "$mod/report" "$mod/store"
export GOPATH="$work/gopath" GOCACHE="$work/gocache" GOFLAGS=-mod=mod GOPROXY=off GOTOOLCHAIN=local
printf 'module example.com/ledger\n\ngo 1.19\n' > "$mod/go.mod"
cat > "$mod/money/money.go" <<'SRC'
package money

import "fmt"

type Cents int64

func (c Cents) String() string { return fmt.Sprintf("%d.%02d", c/100, c%100) }

func Split(total Cents, parts int) []Cents {
	out := make([]Cents, parts)
	for i := range out {
		out[i] = total / Cents(parts)
	}
	return out
}
SRC
cat > "$mod/money/money_test.go" <<'SRC'
package money

import "testing"

func TestString(t *testing.T) {
	for _, c := range []struct {
		in   Cents
		want string
	}{{0, "0.00"}, {5, "0.05"}, {1234, "12.34"}} {
		if got := c.in.String(); got != c.want {
			t.Errorf("%d: got %q, want %q", c.in, got, c.want)
		}
	}
}

func TestSplitKeepsTheTotal(t *testing.T) {
	for _, total := range []Cents{100, 101, 999} {
		var sum Cents
		for _, p := range Split(total, 3) {
			sum += p
		}
		if sum != total {
			t.Errorf("Split(%d, 3) sums to %d", total, sum)
		}
	}
}

func TestRoundTrip(t *testing.T) {
	for _, c := range []Cents{0, 1, 99, 100, 101, 12345, 99999, -5} {
		c := c
		t.Run(c.String(), func(t *testing.T) {
			if c < 0 && c.String() != "-0.-5" {
				t.Errorf("negative amount %d printed as %q", int64(c), c.String())
			}
		})
	}
}

func TestSplitOne(t *testing.T) {
	t.Parallel()
	if got := Split(700, 1); got[0] != 700 {
		t.Fatalf("got %v", got)
	}
}
SRC
cat > "$mod/report/report.go" <<'SRC'
package report

import "strings"

func Header(cols []string) string { return strings.Join(cols, " | ") }
SRC
cat > "$mod/report/report_test.go" <<'SRC'
package report

import "testing"

func TestHeader(t *testing.T) {
	t.Log("building a header of two columns")
	if Header([]string{"a", "b"}) != "a | b" {
		t.Fatal("bad header")
	}
}

func TestHeaderSkipped(t *testing.T) { t.Skip("wide headers are not supported yet") }
SRC
cat > "$mod/store/store.go" <<'SRC'
package store

type Store struct{ rows map[string]int }

func (s *Store) Put(k string, v int) { s.rows[k] = v }
SRC
cat > "$mod/store/store_test.go" <<'SRC'
package store

import "testing"

func TestPut(t *testing.T) {
	var s Store
	s.Put("a", 1)
}
SRC
(cd "$mod" && run "$work/go_json.txt" go test -json -count=1 ./...)
(cd "$mod" && run "$work/go_v.txt" go test -v -count=1 ./...)
keep "$work/go_json.txt" ndjson/go_test_json_real.jsonl
keep "$work/go_v.txt" rust_go/go_test_verbose.txt

##### pytest: a package whose tests pass, fail, error and skip, with a JUnit XML report beside the console output
py="$root/src/inventory"
mkdir -p "$py/inventory" "$py/tests"
cat > "$py/inventory/stock.py" <<'SRC'
class OutOfStock(Exception):
    pass


def reserve(levels, sku, qty):
    have = levels[sku]
    if have < qty:
        raise OutOfStock(f"{sku}: want {qty}, have {have}")
    levels[sku] = have - qty
    return levels[sku]


def restock(levels, sku, qty):
    levels[sku] = levels.get(sku, 0) + qty
    return levels[sku]
SRC
touch "$py/inventory/__init__.py"
cat > "$py/tests/test_stock.py" <<'SRC'
import pytest

from inventory.stock import OutOfStock, reserve, restock


@pytest.fixture
def levels():
    return {"A-100": 5, "B-200": 0}


def test_reserve_lowers_level(levels):
    assert reserve(levels, "A-100", 2) == 3


def test_reserve_too_many(levels):
    with pytest.raises(OutOfStock):
        reserve(levels, "A-100", 9)


def test_reserve_unknown_sku(levels):
    assert reserve(levels, "C-300", 1) == 0


@pytest.mark.parametrize("qty,want", [(1, 6), (0, 5), (-2, 3)])
def test_restock(levels, qty, want):
    assert restock(levels, "A-100", qty) == want + (1 if qty < 0 else 0)


@pytest.mark.skip(reason="warehouse sync is not wired up yet")
def test_sync():
    pass


@pytest.mark.parametrize("sku", [f"W-{n:03d}" for n in range(1, 13)])
def test_reserve_each_warehouse_sku(levels, sku):
    levels[sku] = 3
    assert reserve(levels, sku, 1 if sku != "W-007" else 4) == 2


def test_report_totals(levels):
    totals = {sku: n * 2 for sku, n in levels.items()}
    assert totals == {"A-100": 10, "B-200": 1}
SRC
(cd "$py" && PYTHONPATH=. run "$work/pytest.txt" pytest-3 -p no:cacheprovider -o junit_family=xunit2 \
  --junitxml="$work/junit.xml" tests)
keep "$work/pytest.txt" pytest/junit_run.txt
# The report as a CI artifact viewer shows it: indented, one element per line.
"$python" -c 'import sys, xml.dom.minidom as m; print(m.parse(sys.argv[1]).toprettyxml(indent="  "), end="")' \
  "$work/junit.xml" > "$work/junit_pretty.xml"
keep "$work/junit_pretty.xml" artifact_summary/pytest_junit.xml

##### shellcheck findings as a SARIF 2.1.0 log (shellcheck writes JSON; the log follows the SARIF schema)
sh_dir="$root/src/deploy"
mkdir -p "$sh_dir"
cat > "$sh_dir/release.sh" <<'SRC'
#!/bin/bash
version=$1
files=$(ls build/*.tar.gz)
for f in $files; do
  cp $f /srv/releases/$version/
done
cd /srv/releases/$version
echo "released $version to `hostname`"
if [ $version == "" ]; then exit 1; fi
SRC
cat > "$sh_dir/rollback.sh" <<'SRC'
#!/bin/sh
target=$(cat /srv/releases/previous)
rm -rf /srv/current/*
cp -r /srv/releases/$target/* /srv/current
read answer
echo $answer | grep -q yes && systemctl restart shop
SRC
(cd "$sh_dir" && shellcheck -f json1 release.sh rollback.sh > "$work/shellcheck.json" || true)
"$python" - "$work/shellcheck.json" > "$work/shellcheck.sarif" <<'PY'
import json, sys
findings = json.load(open(sys.argv[1]))["comments"]
levels = {"error": "error", "warning": "warning", "info": "note", "style": "note"}
rules = {}
for f in findings:
    rules.setdefault(f"SC{f['code']}", {"id": f"SC{f['code']}", "shortDescription": {"text": f["message"]},
                                       "helpUri": f"https://www.shellcheck.net/wiki/SC{f['code']}"})
log = {
    "$schema": "https://json.schemastore.org/sarif-2.1.0.json",
    "version": "2.1.0",
    "runs": [{
        "tool": {"driver": {"name": "ShellCheck", "version": "0.9.0", "informationUri": "https://www.shellcheck.net",
                            "rules": list(rules.values())}},
        "results": [{
            "ruleId": f"SC{f['code']}",
            "level": levels[f["level"]],
            "message": {"text": f["message"]},
            "locations": [{"physicalLocation": {
                "artifactLocation": {"uri": f["file"]},
                "region": {"startLine": f["line"], "startColumn": f["column"], "endLine": f["endLine"],
                           "endColumn": f["endColumn"]}}}],
        } for f in findings],
    }],
}
print(json.dumps(log, indent=2))
PY
keep "$work/shellcheck.sarif" artifact_summary/shellcheck.sarif

##### protoc: schema files with mistakes, compiled one by one as a build script does
proto="$root/src/api/proto"
mkdir -p "$proto/shop/v1"
cat > "$proto/shop/v1/order.proto" <<'SRC'
syntax = "proto3";
package shop.v1;

import "shop/v1/money.proto";

message Order {
  string id = 1;
  repeated LineItem items = 2;
  Money total = 3;
  OrderState state = 4;
  string note = 2;
}

message LineItem {
  string sku = 1;
  int32 quantity = 2;
  Money unit_price = 3;
}
SRC
cat > "$proto/shop/v1/money.proto" <<'SRC'
syntax = "proto3";
package shop.v1;

message Money {
  string currency = 1;
  int64 units = 2;
  int32 nanos = 3;
  uint32 units = 4;
}
SRC
cat > "$proto/shop/v1/cart.proto" <<'SRC'
syntax = "proto3";
package shop.v1;

message Cart {
  string id = 1;
  repeated string skus = 2
  int32 version = 3;
}
SRC
cat > "$proto/shop/v1/shipment.proto" <<'SRC'
syntax = "proto3";
package shop.v1;

import "shop/v1/carrier.proto";

message Shipment {
  string id = 1;
  Carrier carrier = 2;
  required string tracking = 3;
}
SRC
cat > "$proto/shop/v1/refund.proto" <<'SRC'
syntax = "proto3";
package shop.v1;

enum RefundReason {
  DAMAGED = 1;
  LATE = 2;
}

service Refunds {
  rpc Create(RefundRequest) returns (Refund);
}
SRC
for f in money order cart shipment refund; do
  (cd "$proto" && echo "protoc --cpp_out=gen shop/v1/$f.proto" && protoc --cpp_out="$work" "shop/v1/$f.proto" 2>&1 || true)
done > "$work/protoc.txt"
keep "$work/protoc.txt" protobuf/protoc_real_errors.txt

##### readelf and objdump on a small object file
bin="$root/src/ringbuf"
mkdir -p "$bin"
cat > "$bin/ring.c" <<'SRC'
#include <stddef.h>
struct ring { unsigned char buf[256]; size_t head, tail; };
int ring_put(struct ring *r, unsigned char c) {
  size_t next = (r->head + 1) % sizeof r->buf;
  if (next == r->tail) return -1;
  r->buf[r->head] = c;
  r->head = next;
  return 0;
}
int ring_get(struct ring *r) {
  if (r->head == r->tail) return -1;
  int c = r->buf[r->tail];
  r->tail = (r->tail + 1) % sizeof r->buf;
  return c;
}
size_t ring_len(const struct ring *r) { return (r->head + sizeof r->buf - r->tail) % sizeof r->buf; }
SRC
gcc -O0 -c -o "$bin/ring.o" "$bin/ring.c"
(cd "$bin" && run "$work/readelf.txt" readelf -h -S -s ring.o)
(cd "$bin" && run "$work/objdump.txt" objdump -d ring.o)
keep "$work/readelf.txt" gcc_log/readelf_sections_symbols.txt
keep "$work/objdump.txt" gcc_log/objdump_disassembly.txt

##### ls -l of a project directory whose times are fixed
proj="$root/src/storefront"
mkdir -p "$proj/src" "$proj/public" "$proj/scripts" "$proj/node_modules"
for f in package.json package-lock.json tsconfig.json vite.config.ts README.md CHANGELOG.md LICENSE .env.example \
  Dockerfile docker-compose.yml Makefile .gitignore .eslintrc.cjs index.html; do
  head -c $(( (${#f} * 1973) % 48000 + 90 )) /dev/zero | tr '\0' 'x' > "$proj/$f"
done
chmod +x "$proj/Makefile"
ln -s README.md "$proj/README"
find "$proj" -exec touch -h -d '2024-05-02 16:41:09' {} +
(cd "$proj" && ls -l) | sed -E 's/ root root / dev dev /' > "$(out ls_listing/ls_l_project.txt)"

##### diff -u between two releases of a service's configuration and source
old="$root/release-2.13" new="$root/release-2.14"
mkdir -p "$old/conf" "$new/conf" "$old/src" "$new/src"
for i in $(seq 1 40); do echo "worker.$i.threads = $((i % 4 + 2))"; done > "$old/conf/workers.properties"
for i in $(seq 1 40); do echo "worker.$i.threads = $(( i % 7 == 0 ? 8 : i % 4 + 2))"; done > "$new/conf/workers.properties"
printf 'def price(cents, rate):\n    return cents * rate\n\n\ndef total(lines):\n    return sum(l.cents for l in lines)\n' \
  > "$old/src/pricing.py"
printf 'def price(cents, rate, rounding=round):\n    return rounding(cents * rate)\n\n\ndef total(lines):\n    return sum(l.cents * l.qty for l in lines)\n' \
  > "$new/src/pricing.py"
touch -d '2024-05-01 10:00:00' "$old"/*/* && touch -d '2024-05-08 17:30:00' "$new"/*/*
(cd "$root" && run "$work/diff.txt" diff -ru release-2.13 release-2.14)
keep "$work/diff.txt" git_diff/diff_ru_releases.txt

##### env of a build agent's shell
env -i HOME=/home/dev USER=dev LOGNAME=dev SHELL=/bin/bash TERM=xterm-256color LANG=C.UTF-8 \
  PATH=/home/dev/.cargo/bin:/home/dev/go/bin:/usr/local/bin:/usr/bin:/bin PWD=/home/dev/src/storefront \
  EDITOR=vim PAGER=less LESS=-R GOPATH=/home/dev/go CARGO_HOME=/home/dev/.cargo NODE_ENV=development \
  JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64 MAVEN_OPTS=-Xmx1g CI=true BUILD_NUMBER=4412 \
  XDG_RUNTIME_DIR=/run/user/1000 SSH_AUTH_SOCK=/run/user/1000/ssh-agent.socket HISTSIZE=10000 \
  PS1='\u@\h:\w\$ ' DOCKER_HOST=unix:///run/user/1000/docker.sock KUBECONFIG=/home/dev/.kube/config env \
  > "$(out generic_text/env_build_agent.txt)"

##### Maven with javac: one module that does not compile, one whose tests fail
m2="$work/m2"
cp -rs /usr/share/maven-repo "$m2"
maven_project() {
  local dir=$1 name=$2
  mkdir -p "$dir/src/main/java/com/example/$name" "$dir/src/test/java/com/example/$name"
  cat > "$dir/pom.xml" <<POM
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>com.example</groupId>
  <artifactId>$name</artifactId>
  <version>1.4.0-SNAPSHOT</version>
  <properties>
    <maven.compiler.source>17</maven.compiler.source>
    <maven.compiler.target>17</maven.compiler.target>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <dependencies>
    <dependency><groupId>junit</groupId><artifactId>junit</artifactId><version>4.13.2</version><scope>test</scope></dependency>
  </dependencies>
  <build><plugins>
    <plugin><groupId>org.apache.maven.plugins</groupId><artifactId>maven-compiler-plugin</artifactId><version>3.10.1</version>
      <configuration><showWarnings>true</showWarnings><compilerArgs><arg>-Xlint:all</arg></compilerArgs></configuration></plugin>
    <plugin><groupId>org.apache.maven.plugins</groupId><artifactId>maven-resources-plugin</artifactId><version>3.3.0</version></plugin>
    <plugin><groupId>org.apache.maven.plugins</groupId><artifactId>maven-surefire-plugin</artifactId><version>2.22.3</version></plugin>
  </plugins></build>
</project>
POM
}
maven_project "$root/src/billing" billing
cat > "$root/src/billing/src/main/java/com/example/billing/Invoice.java" <<'SRC'
package com.example.billing;

import java.util.ArrayList;
import java.util.List;

public class Invoice {
  private final List lines = new ArrayList();

  public void add(String sku, int cents) {
    lines.add(sku + ":" + cents);
  }

  public int total() {
    int t = 0;
    for (Object o : lines) t += Integer.parseInt(o.toString().split(":")[1]);
    return t;
  }
}
SRC
cat > "$root/src/billing/src/test/java/com/example/billing/InvoiceTest.java" <<'SRC'
package com.example.billing;

import static org.junit.Assert.assertEquals;

import org.junit.Test;

public class InvoiceTest {
  @Test
  public void totalsLines() {
    Invoice i = new Invoice();
    i.add("A", 100);
    i.add("B", 250);
    assertEquals(350, i.total());
  }

  @Test
  public void appliesDiscount() {
    Invoice i = new Invoice();
    i.add("A", 100);
    assertEquals(90, i.total());
  }

  @Test
  public void rejectsBadLine() {
    Invoice i = new Invoice();
    i.add("C", 1);
    i.add("broken", 0);
    assertEquals(1, Integer.parseInt("x" + i.total()));
  }
}
SRC
maven_project "$root/src/shipping" shipping
cat > "$root/src/shipping/src/main/java/com/example/shipping/Parcel.java" <<'SRC'
package com.example.shipping;

public class Parcel {
  private final int grams;

  public Parcel(int grams) {
    this.grams = grams;
  }

  public int cost(Rate rate) {
    return rate.centsPerKilo * grams / 1000;
  }

  public String label() {
    return "parcel " + gram + "g";
  }
}
SRC
mvn_run() { (cd "$1" && run "$2" mvn -o -B -Dstyle.color=never -Dmaven.repo.local="$m2" test); }
mvn_run "$root/src/billing" "$work/mvn_test.txt"
mvn_run "$root/src/shipping" "$work/mvn_compile.txt"
keep "$work/mvn_test.txt" maven/real_test_failure.log
keep "$root/src/billing/pom.xml" xml_html/maven_pom.xml
keep "$work/mvn_compile.txt" maven/real_compile_error.log

##### ansible-playbook against this machine: facts, a changed file, a skipped task, a failure that is ignored
pb="$root/src/ops"
mkdir -p "$pb"
printf '[web]\nweb-01 ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n' > "$pb/hosts.ini"
cat > "$pb/site.yml" <<YML
- name: Configure the storefront host
  hosts: web
  gather_facts: true
  vars:
    app_root: $work/app
  tasks:
    - name: Create the release directory
      file: {path: "{{ app_root }}/releases/2.14.0", state: directory, mode: "0755"}
    - name: Write the service settings
      copy: {dest: "{{ app_root }}/settings.env", content: "PORT=8080\nWORKERS=4\n"}
    - name: Check the settings again
      copy: {dest: "{{ app_root }}/settings.env", content: "PORT=8080\nWORKERS=4\n"}
    - name: Install the systemd unit (only on systemd hosts)
      copy: {dest: "{{ app_root }}/shop.service", content: "[Unit]\n"}
      when: ansible_service_mgr == "no-such-manager"
    - name: Probe the health endpoint
      command: curl -sf http://127.0.0.1:1/health
      ignore_errors: true
    - name: Read the release marker
      command: cat {{ app_root }}/releases/2.14.0/MARKER
YML
(cd "$pb" && ANSIBLE_NOCOLOR=1 ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_HOME="$work/ansible" \
  run "$work/ansible.txt" ansible-playbook -i hosts.ini site.yml)
keep "$work/ansible.txt" ansible/playbook_real_run.log

##### CTest on its own: a project's test suite with a failure and a timeout
ct="$root/src/codec"
mkdir -p "$ct"
cat > "$ct/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(codec C)
enable_testing()
add_executable(check check.c)
foreach(name roundtrip_ascii roundtrip_utf8 empty_input long_lines binary_zero crlf_endings)
  add_test(NAME ${name} COMMAND check ${name})
endforeach()
add_test(NAME slow_stream COMMAND check slow_stream)
set_tests_properties(slow_stream PROPERTIES TIMEOUT 1)
CMAKE
cat > "$ct/check.c" <<'SRC'
#include <stdio.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char **argv) {
  if (argc < 2) return 2;
  if (strcmp(argv[1], "slow_stream") == 0) sleep(3);
  if (strcmp(argv[1], "binary_zero") == 0) {
    fprintf(stderr, "check.c:9: decoded 0 bytes, expected 16\n");
    return 1;
  }
  printf("%s ok\n", argv[1]);
  return 0;
}
SRC
cmake -S "$ct" -B "$ct/build" -G Ninja >/dev/null && cmake --build "$ct/build" >/dev/null
(cd "$ct/build" && run "$work/ctest.txt" ctest --output-on-failure)
sed -i -E 's/ +[0-9]+\.[0-9]+ sec/   0.01 sec/; s/Total Test time \(real\) = +[0-9.]+ sec/Total Test time (real) =   3.02 sec/' \
  "$work/ctest.txt"
keep "$work/ctest.txt" gcc_log/ctest_standalone.txt

##### a long git log, and cvs -n update of a working copy with local and upstream changes
export GIT_AUTHOR_NAME='Dana Whitfield' GIT_AUTHOR_EMAIL='dana@example.org'
export GIT_COMMITTER_NAME='Dana Whitfield' GIT_COMMITTER_EMAIL='dana@example.org'
git config --global init.defaultBranch main
repo="$root/src/notify"
mkdir -p "$repo" && cd "$repo" && git init -q
subjects=("Add the mail channel" "Retry failed deliveries with backoff" "Move templates into their own module"
  "Fix the unsubscribe link in digests" "Document the webhook payload" "Rate-limit SMS per account"
  "Drop the unused push token table" "Log delivery latency" "Handle bounces from another provider"
  "Bump the template engine to 3.2")
for n in $(seq 1 24); do
  echo "change $n" >> "channel_$((n % 4)).txt"
  git add -A
  export GIT_AUTHOR_DATE="2024-04-$(printf %02d $((n % 28 + 1)))T1$((n % 10)):20:00Z" GIT_COMMITTER_DATE="2024-04-$(printf %02d $((n % 28 + 1)))T1$((n % 10)):20:00Z"
  git commit -q -m "${subjects[$((n % 10))]}" -m "The module keeps one queue per channel; this change touches channel $((n % 4))
and updates its notes for step $n."
done
{ echo 'git log'; git log; } > "$work/git_log.txt"
keep "$work/git_log.txt" vcs_git/log_long.txt
cd "$work"
export CVSROOT="$work/cvsroot"
cvs -Q init
mkdir -p "$work/cvs-import" && cd "$work/cvs-import"
for f in Makefile main.c util.c util.h README; do echo "first version of $f" > "$f"; done
cvs -Q import -m "Import the tool" tool vendor start
cd "$work" && cvs -Q checkout -d tool-a tool && cvs -Q checkout -d tool-b tool
(cd tool-b && echo "upstream change" >> util.c && echo "upstream note" >> README && cvs -Q commit -m "Upstream edits")
(cd tool-a && echo "local change" >> main.c && echo "local change" >> util.c && echo "new" > notes.txt && rm util.h \
  && { echo 'cvs -n update'; cvs -n update 2>&1; } > "$work/cvs_update.txt" || true)
keep "$work/cvs_update.txt" vcs_cvs/n_update.txt

##### a Go service that logs with the standard logger and then panics
svc="$root/src/gateway"
mkdir -p "$svc"
printf 'module example.com/gateway\n\ngo 1.19\n' > "$svc/go.mod"
cat > "$svc/main.go" <<'SRC'
package main

import (
	"fmt"
	"log"
	"os"
)

type route struct {
	prefix  string
	backend string
}

func main() {
	log.SetOutput(os.Stdout)
	log.SetFlags(log.LstdFlags | log.Lmicroseconds | log.Lshortfile)
	routes := map[string]*route{}
	for i, p := range []string{"/api/orders", "/api/cart", "/api/users", "/static", "/health"} {
		routes[p] = &route{prefix: p, backend: fmt.Sprintf("10.0.4.%d:8080", 10+i)}
		log.Printf("registered route %s -> %s", p, routes[p].backend)
	}
	for n := 1; n <= 30; n++ {
		path := []string{"/api/orders", "/api/cart", "/static", "/health"}[n%4]
		log.Printf("request %d %s served by %s in %dms", n, path, routes[path].backend, n*7%90)
	}
	log.Printf("reloading routes from %s", "/etc/gateway/routes.yaml")
	delete(routes, "/api/users")
	log.Printf("route %s has backend %s", "/api/users", routes["/api/users"].backend)
}
SRC
(cd "$svc" && run "$work/gateway.txt" go run .)
sed -i -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:.]+#2024/05/02 09:41:07.204113#' "$work/gateway.txt"
keep "$work/gateway.txt" rust_go/go_service_panic.log

##### JSON lines written by two application loggers: one with numeric levels and epoch times, one with named levels
jl="$root/src/checkout"
mkdir -p "$jl"
cat > "$jl/app.py" <<'SRC'
import json
import sys

t0 = 1714641667204
for n in range(1, 61):
    t = t0 + n * 137
    if n % 3:
        rec = {"level": 30 if n % 11 else 50, "time": t, "pid": 4411, "hostname": "checkout-7f9c",
               "reqId": f"req-{n:04x}", "msg": "request completed" if n % 11 else "payment provider timed out",
               "res": {"statusCode": 200 if n % 11 else 504}, "responseTime": n * 3.7}
    else:
        rec = {"level": "info" if n % 7 else "error", "ts": t / 1000, "caller": "cart/service.go:88",
               "msg": "cart priced" if n % 7 else "price lookup failed", "cart": f"c-{n * 31:05d}",
               "items": n % 5 + 1}
        if n % 7 == 0:
            rec["error"] = "sku A-100: not found"
    print(json.dumps(rec, separators=(",", ":")))
SRC
(cd "$jl" && run "$work/jsonl.txt" "$python" app.py)
keep "$work/jsonl.txt" ndjson/app_json_lines.log

##### mixed: a CI job log (GitHub Actions timestamps and groups) around a CMake and GCC build that fails
ci="$root/src/telemetry"
mkdir -p "$ci/src"
cat > "$ci/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(telemetry C)
add_library(telemetry src/buffer.c src/encode.c src/flush.c)
add_executable(telemetryd src/main.c)
target_link_libraries(telemetryd telemetry)
target_compile_options(telemetry PRIVATE -Wall -Wextra)
CMAKE
printf '#include <stdlib.h>\nint buffer_size(int n) {\n  int unused;\n  return n * 2;\n}\n' > "$ci/src/buffer.c"
printf '#include <string.h>\nint encode(char *out, const char *in) {\n  strcpy(out, in)\n  return strlen(in);\n}\n' > "$ci/src/encode.c"
printf 'int flush(int fd) {\n  return write(fd, "", 0);\n}\n' > "$ci/src/flush.c"
printf 'int main(void) { return 0; }\n' > "$ci/src/main.c"
{
  cd "$ci"
  cmake -S . -B build -G Ninja 2>&1 || true
  cmake --build build 2>&1 || true
} > "$work/ci_build.txt"
"$python" - "$work/ci_build.txt" > "$work/ci_job.txt" <<'PY'
import sys
build = open(sys.argv[1]).read().splitlines()
second = 0
def stamp():
    global second
    second += 1
    return f"2024-05-02T09:{14 + second // 60:02d}:{second % 60:02d}.{(second * 7919) % 10000000:07d}Z"
out = []
def say(line): out.append(f"{stamp()} {line}")
say("##[group]Run actions/checkout@v4")
for l in ["with:", "  repository: acme/telemetry", "  fetch-depth: 1"]: say(l)
say("##[endgroup]")
say("Syncing repository: acme/telemetry")
say("##[group]Run cmake -S . -B build -G Ninja && cmake --build build")
for l in build: say(l)
say("##[error]Process completed with exit code 1.")
say("##[endgroup]")
say("Post job cleanup.")
print("\n".join(out))
PY
keep "$work/ci_job.txt" ci_log/github_actions_cmake_build.log

##### mixed: a worker's log with a Python traceback inside, from a real run of the worker
app="$root/src/worker"
mkdir -p "$app"
cat > "$app/worker.py" <<'SRC'
import json
import logging

logging.basicConfig(format="%(asctime)s %(levelname)s [%(name)s] %(message)s", level=logging.INFO)
log = logging.getLogger("billing.worker")


def charge(job):
    amount = job["amount_cents"]
    return {"job": job["id"], "charged": amount}


for n in range(1, 41):
    job = {"id": f"job-{n:04d}", "amount_cents": n * 125}
    if n == 23:
        del job["amount_cents"]
    log.info("picked %s from queue billing", job["id"])
    try:
        result = charge(job)
        log.info("charged %s: %s", job["id"], json.dumps(result))
    except Exception:
        log.exception("job %s failed; moving it to the dead-letter queue", job["id"])
log.warning("queue billing drained after 40 jobs, 1 failed")
SRC
(cd "$app" && run "$work/worker.txt" "$python" worker.py)
sed -i -E 's/^[0-9-]+ [0-9:]+,[0-9]+/2024-05-02 09:30:11,204/' "$work/worker.txt"
keep "$work/worker.txt" python_traceback/worker_log_with_traceback.log

##### mixed: a shell session of several commands, prompts and all
sess="$root/src/storefront"
cd "$sess"
git init -q && git add package.json tsconfig.json README.md && git commit -q -m "Start the storefront" \
  && echo '{"name": "storefront"}' > package.json && touch -d '2024-05-02 16:41:09' package.json
{
  for cmd in "ls -l" "wc -c package.json tsconfig.json README.md" "git status" "git diff --stat" "grep -c x Makefile"; do
    echo "dev@build-07:~/src/storefront\$ $cmd"
    bash -c "$cmd" 2>&1 || true
  done
  echo "dev@build-07:~/src/storefront\$ exit"
} | sed -E 's/ root root / dev dev /' > "$work/session.txt"
keep "$work/session.txt" shell_session/several_commands.txt
