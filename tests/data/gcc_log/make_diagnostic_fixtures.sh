#!/bin/sh
# Regenerates compiler, linker and sanitizer outputs of this directory from
# this machine's gcc, clang and make:
#   warnings_only.log      a gcc build with warnings only, where the quoted
#                          source holds "Error" (a comment, a name, a string)
#   clang_errors.log       clang errors in several files, each with its notes
#   make_k_errors.log      `make -k` over files with errors and notes, a link
#                          error and make's own "Error" lines
#   sanitizers.log         AddressSanitizer and UndefinedBehaviorSanitizer
#                          reports of a small program built with clang
#   build_200k.log.gz      `make -k` over a generated project of many files
#                          with warnings and some errors (about 200 KiB)
#   build_huge.log.gz      the same above 1 MiB
# Each output has a .facts file beside it.
# Usage: tests/data/gcc_log/make_diagnostic_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC
proj="$work/src/billing"
mkdir -p "$proj"
stable() {
  sed -e "s|$work|/home/dev|g" -e 's/==[0-9][0-9]*==/==4242==/g' -e 's/0x[0-9a-f]\{8,\}/0x602000000010/g' \
    -e 's/thread T0.*$/thread T0/'
}

# --- warnings only, quoted source that mentions errors ---
cat > "$proj/codes.c" <<'SRC'
#include <stdio.h>

static int last_error_code(int Error) {
  int unused_status; /* Error code only */
  return Error;
}

int report(unsigned count, int limit) {
  if (count < limit) /* Error: never reached */
    printf("error: %d of %d\n", count);
  return last_error_code(limit);
}
SRC
cd "$proj"
# gcc quotes the source under a gutter, clang above a caret line: neither is a diagnostic.
{ gcc -Wall -Wextra -c codes.c -o codes.o 2>&1; clang -Wall -Wextra -c codes.c -o codes.o 2>&1; } > "$work/warn.log" || true
stable < "$work/warn.log" > "$here/warnings_only.log"
cat > "$here/warnings_only.log.facts" <<'FACTS'
codes.c	4	unused variable ‘unused_status’
codes.c	9	comparison of integer expressions of different signedness
codes.c	10	format ‘%d’ expects a matching ‘int’ argument
codes.c	4	unused variable 'unused_status'
codes.c	9	comparison of integers of different signs: 'unsigned int' and 'int'
codes.c	10	more '%' conversions than data arguments
-	-	3 warnings generated.
-	-	[SUMMARY] 6 warnings
!	-	errors
!	-	1 error
FACTS

# --- clang: errors in several files, with notes ---
cat > "$proj/ledger.cpp" <<'SRC'
#include <string>
#include <vector>

struct Entry { std::string name; int cents; };

int sum(const std::vector<Entry>& entries);
int sum(const std::vector<int>& values);

int total(const std::vector<Entry*>& entries) {
  return sum(entries);
}

std::string label(const Entry& e) {
  return e.name + e.cents;
}
SRC
cat > "$proj/invoice.cpp" <<'SRC'
struct Invoice {
  explicit Invoice(int id) : id(id) {}
  int id;
};

Invoice make() { return 7; }

int due(const Invoice& inv) { return inv.amount; }
SRC
{ clang++ -std=c++17 -c ledger.cpp -o ledger.o 2>&1; clang++ -std=c++17 -c invoice.cpp -o invoice.o 2>&1; } > "$work/clang.log" || true
stable < "$work/clang.log" > "$here/clang_errors.log"
cat > "$here/clang_errors.log.facts" <<'FACTS'
ledger.cpp	10	no matching function for call to 'sum'
ledger.cpp	6	candidate function not viable
ledger.cpp	7	candidate function not viable
ledger.cpp	14	invalid operands to binary expression
invoice.cpp	6	no viable conversion from returned value of type 'int' to function return type 'Invoice'
invoice.cpp	2	explicit constructor is not a candidate
invoice.cpp	8	no member named 'amount' in 'Invoice'
-	-	2 errors generated.
FACTS

# --- make -k: several files fail, then the link ---
mproj="$work/src/stock"
mkdir -p "$mproj"
cat > "$mproj/shelf.c" <<'SRC'
#include "shelf.h"

int shelf_count(const struct shelf *s) {
  return s->items + s->missing;
}
SRC
cat > "$mproj/shelf.h" <<'SRC'
struct shelf { int items; };
int shelf_count(const struct shelf *s);
SRC
cat > "$mproj/order.c" <<'SRC'
#include "shelf.h"

int order_size(int n) {
  int result = restock_level(n);
  return result
}
SRC
cat > "$mproj/main.c" <<'SRC'
#include "shelf.h"
int reorder(int);
int main(void) {
  struct shelf s = {3};
  return shelf_count(&s) + reorder(2);
}
SRC
cat > "$mproj/util.c" <<'SRC'
int util_unused(int x) { int y; return x; }
SRC
cat > "$mproj/Makefile" <<'SRC'
CFLAGS = -Wall -Wextra
app: main.o util.o shelf.o order.o
	$(CC) -o $@ $^
app2: main.o util.o
	$(CC) -o $@ $^
SRC
cd "$mproj"
{ make -k app 2>&1; make -k app2 2>&1; } > "$work/make.log" || true
stable < "$work/make.log" > "$here/make_k_errors.log"
cat > "$here/make_k_errors.log.facts" <<'FACTS'
shelf.c	4	‘const struct shelf’ has no member named ‘missing’
order.c	4	implicit declaration of function ‘restock_level’
order.c	5	expected ‘;’ before ‘}’ token
util.c	1	unused variable ‘y’
-	-	make: *** [<builtin>: shelf.o] Error 1
-	-	make: *** [<builtin>: order.o] Error 1
-	-	undefined reference to `reorder'
-	-	collect2: error: ld returned 1 exit status
-	-	make: *** [Makefile:5: app2] Error 1
-	-	make: Target 'app' not remade because of errors.
-	-	[SUMMARY] 4 errors, 3 warnings
FACTS

# --- sanitizers ---
cat > "$proj/overflow.c" <<'SRC'
#include <stdlib.h>
#include <limits.h>

static int sum_prices(const int *prices, int n) {
  int total = 0;
  for (int i = 0; i <= n; ++i) total += prices[i];
  return total;
}

int scale(int v) { return v * 4; }

int main(int argc, char **argv) {
  (void)argv;
  if (argc > 1) return scale(INT_MAX / 2);
  int *prices = malloc(4 * sizeof(int));
  for (int i = 0; i < 4; ++i) prices[i] = i;
  int t = sum_prices(prices, 4);
  free(prices);
  return t;
}
SRC
cd "$proj"
clang -g -O0 -fsanitize=address,undefined -fno-omit-frame-pointer overflow.c -o overflow
# gcc's reports name a frame's place without its column: "overflow.c:6".
gcc -g -O0 -fsanitize=address -fno-omit-frame-pointer overflow.c -o overflow_gcc
{ ASAN_OPTIONS=symbolize=1 ./overflow 2>&1; UBSAN_OPTIONS=print_stacktrace=1 ./overflow ubsan 2>&1;
  ./overflow_gcc 2>&1; } > "$work/san.log" || true
stable < "$work/san.log" > "$here/sanitizers.log"
cat > "$here/sanitizers.log.facts" <<'FACTS'
overflow.c	6	in sum_prices
overflow.c	17	in main
overflow.c	10	runtime error: signed integer overflow
-	-	ERROR: AddressSanitizer: heap-buffer-overflow
-	-	SUMMARY: AddressSanitizer: heap-buffer-overflow
-	-	    #0 0x
-	-	in sum_prices /home/dev/src/billing/overflow.c:6
FACTS

# --- a generated project: n files of five functions, each with warnings, every seventh file with an error ---
gen() {
  n=$1
  dir="$work/src/gen$n"
  mkdir -p "$dir"
  i=0
  while [ "$i" -lt "$n" ]; do
    {
      printf '#include <stdio.h>\n'
      for f in 0 1 2 3 4; do
        printf 'int part_%s_%s(unsigned count, int limit) {\n  int unused_%s;\n' "$i" "$f" "$f"
        printf '  if (count < limit) printf("%%d of %%d\\n", count);\n'
        if [ $((i % 7)) -eq 3 ] && [ "$f" -eq 0 ]; then printf '  return missing_%s;\n}\n' "$i"; else printf '  return 0;\n}\n'; fi
      done
    } > "$dir/part_$i.c"
    i=$((i + 1))
  done
  printf 'CFLAGS = -Wall -Wextra\nall: %s\n' "$(cd "$dir" && ls part_*.c | sed 's/\.c$/.o/' | sort -t_ -k2 -n | tr '\n' ' ')" > "$dir/Makefile"
  (cd "$dir" && make -k 2>&1 || true) | stable
}
gen 45 | gzip -9n > "$here/build_200k.log.gz"
gen 300 | gzip -9n > "$here/build_huge.log.gz"
for pair in 200k:45 huge:300; do
  n=${pair#*:}
  last=$(( (n - 1) - ((n - 1 - 3) % 7) ))
  cat > "$here/build_${pair%%:*}.log.gz.facts" <<FACTS
part_3.c	5	‘missing_3’ undeclared (first use in this function)
part_$last.c	5	‘missing_$last’ undeclared (first use in this function)
part_0.c	3	unused variable ‘unused_0’
-	-	make: *** [<builtin>: part_3.o] Error 1
-	-	make: *** [<builtin>: part_$last.o] Error 1
FACTS
done
