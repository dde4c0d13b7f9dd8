#!/bin/sh
# Regenerates the captured build logs of this directory from this machine's
# tools: make_build.log (a small C++ project with deliberate errors and
# warnings, built with g++ and make, keep-going so every file is compiled),
# verbose.log (g++ -v on one of its files, from the include search list on),
# ninja_build.log (the same kind of project configured with CMake and built
# with Ninja), ctest.log (a CMake project whose tests pass and fail) and
# nm.log / size.log (binutils on the objects). Paths are deep enough for the
# path dictionary to matter; the temporary root becomes /home/dev.
# Usage: tests/data/gcc_log/make_fixture.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
proj="$work/workspace/projects/inventory_service"
mkdir -p "$proj/src/storage" "$proj/src/api" "$proj/include/inventory"

cat > "$proj/include/inventory/item.hpp" <<'SRC'
#pragma once
#include <string>
#include <vector>

namespace inventory {
struct Item {
  std::string name;
  int count;
};

template <typename T>
T total(const std::vector<T>& items) {
  T sum{};
  for (const auto& item : items) sum = sum + item;
  return sum;
}
}  // namespace inventory
SRC

cat > "$proj/src/storage/table.cpp" <<'SRC'
#include "inventory/item.hpp"

#include <vector>

namespace inventory {
int count_all(const std::vector<Item>& items) {
  int unused = 0;
  int n = 0;
  for (int i = 0; i < items.size(); ++i) n += items[i].count;
  for (int i = 0; i < items.size(); ++i) n -= 0;
  for (int i = 0; i < items.size(); ++i) n += 0;
  for (int i = 0; i < items.size(); ++i) n *= 1;
  return n;
}

int lookup(const std::vector<Item>& items, const std::string& name) {
  for (const auto& item : items) {
    if (item.name == name) return item.count;
  }
}
}  // namespace inventory
SRC

cat > "$proj/src/storage/index.cpp" <<'SRC'
#include "inventory/item.hpp"

namespace inventory {
int build_index(const std::vector<Item>& items) {
  Item first = items.front()
  return first.count;
}

Item total_items(const std::vector<Item>& items) { return total(items); }
}  // namespace inventory
SRC

cat > "$proj/src/api/handler.cpp" <<'SRC'
#include "inventory/item.hpp"

#include <cstdio>

namespace inventory {
int count_all(const std::vector<Item>& items);

int handle(const std::vector<Item>& items) {
  std::printf("items: %d\n", items.size());
  return count_all(items) + undeclared_limit;
}
}  // namespace inventory
SRC

cat > "$proj/src/main.cpp" <<'SRC'
#include "inventory/item.hpp"

namespace inventory {
int count_all(const std::vector<Item>& items);
int restock(int amount);
}

int main() {
  std::vector<inventory::Item> items{{"bolt", 3}};
  return inventory::count_all(items) + inventory::restock(2);
}
SRC

cat > "$proj/Makefile" <<'SRC'
CXX ?= g++
CXXFLAGS = -std=c++17 -Wall -Wextra -Iinclude
SUBDIRS = src/storage src/api

all: app

app: src/main.o src/storage/table.o
	$(CXX) -o $@ $^

%.o: %.cpp
	$(CXX) $(CXXFLAGS) -c $< -o $@

subdirs:
	for d in $(SUBDIRS); do $(MAKE) -C $$d -f $(CURDIR)/sub.mk ROOT=$(CURDIR) || true; done

.PHONY: all subdirs
SRC

cat > "$proj/sub.mk" <<'SRC'
SRCS = $(wildcard *.cpp)
all: $(SRCS:.cpp=.o)
%.o: %.cpp
	$(CXX) -std=c++17 -Wall -Wextra -I$(ROOT)/include -c $(CURDIR)/$< -o $@
SRC

cd "$proj"
# make -k keeps going past failing files; its exit status is the build's failure, not ours.
{ make -k subdirs 2>&1; make -k all 2>&1; } > "$work/build.log" || true
# g++ -v lists its include search path: indented bare paths, from the list on.
g++ -v -Iinclude -c src/api/handler.cpp -o /dev/null 2>&1 | sed -n '/search starts here/,$p' > "$work/verbose.log" || true

# --- CMake + Ninja, same sources plus a header-only library with a template error ---
nproj="$work/workspace/projects/ninja_service"
mkdir -p "$nproj"
cp -r "$proj/src" "$proj/include" "$nproj/"
cat > "$nproj/CMakeLists.txt" <<'SRC'
cmake_minimum_required(VERSION 3.16)
project(ninja_service CXX)
set(CMAKE_CXX_STANDARD 17)
add_compile_options(-Wall -Wextra)
include_directories(include)
add_library(storage src/storage/table.cpp src/storage/index.cpp)
add_executable(app src/main.cpp src/api/handler.cpp)
target_link_libraries(app storage)
SRC
cd "$nproj"
{ cmake -G Ninja -S . -B build 2>&1; cmake --build build -- -k 0 2>&1; } > "$work/ninja.log" || true

# --- CTest: one test passes, two fail ---
tproj="$work/workspace/projects/test_suite"
mkdir -p "$tproj"
cat > "$tproj/CMakeLists.txt" <<'SRC'
cmake_minimum_required(VERSION 3.16)
project(test_suite CXX)
enable_testing()
add_executable(unit_core core_test.cpp)
add_executable(net_io net_test.cpp)
add_test(NAME unit_core COMMAND unit_core)
add_test(NAME net_io COMMAND net_io)
add_test(NAME disk_cache COMMAND net_io --disk)
SRC
echo 'int main() { return 0; }' > "$tproj/core_test.cpp"
echo '#include <cstdio>
int main() { std::puts("net_io: expected 200, got 503"); return 1; }' > "$tproj/net_test.cpp"
cd "$tproj"
cmake -S . -B build > /dev/null 2>&1 && cmake --build build > /dev/null 2>&1
ctest --test-dir build > "$work/ctest.log" 2>&1 || true

# --- binutils on the objects of the CTest project ---
nm "$tproj/build/net_io" > "$work/nm.log"
size $(find "$tproj/build" -name '*.cpp.o' | sort) > "$work/size.log"

# The temporary directory differs per run: give it a fixed, realistic name.
for name in build:make_build verbose:verbose ninja:ninja_build ctest:ctest nm:nm size:size; do
  sed "s|$work|/home/dev|g" "$work/${name%%:*}.log" > "$here/${name#*:}.log"
done

# The facts each log must keep: every error's place and message, the failed
# steps and tests, and the closing lines of make and CTest.
cat > "$here/make_build.log.facts" <<'FACTS'
src/storage/index.cpp	6	expected ‘,’ or ‘;’ before ‘return’
include/inventory/item.hpp	14	no match for ‘operator+’
src/api/handler.cpp	10	‘undeclared_limit’ was not declared in this scope
src/storage/table.cpp	7	unused variable ‘unused’
-	-	inventory::restock(int)
-	-	index.o] Error 1
-	-	handler.o] Error 1
-	-	app] Error 1
-	-	[SUMMARY] 4 errors, 8 warnings
FACTS
cat > "$here/ninja_build.log.facts" <<'FACTS'
src/storage/index.cpp	6	expected ‘,’ or ‘;’ before ‘return’
include/inventory/item.hpp	14	no match for ‘operator+’
src/api/handler.cpp	10	‘undeclared_limit’ was not declared in this scope
-	-	storage.dir/src/storage/index.cpp.o
-	-	app.dir/src/api/handler.cpp.o
-	-	ninja: build stopped
-	-	[SUMMARY] 3 errors, 8 warnings
FACTS
cat > "$here/ctest.log.facts" <<'FACTS'
-	-	net_io
-	-	disk_cache
-	-	2 tests failed out of 3
FACTS
