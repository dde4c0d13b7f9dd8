#!/bin/sh
# Regenerates make_build.log: a small C++ project with deliberate errors and
# warnings, built with this machine's g++ and make (keep-going, so every file
# is compiled), with paths deep enough for the path dictionary to matter.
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
# The temporary directory differs per run: give it a fixed, realistic name.
sed "s|$work|/home/dev|g" "$work/build.log" > "$here/make_build.log"
