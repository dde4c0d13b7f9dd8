#!/bin/sh
# Regenerates three real offline Maven builds (Debian's maven, default-jdk,
# junit4 and the maven-*-plugin packages, read from /usr/share/maven-repo),
# each with the facts that must survive it in a .facts file beside it:
#  compile_error.log    a compile that fails with two javac errors;
#  surefire_200k.log.gz 70 test classes of 31 tests, one failing in each, its
#                       trace printed whole to the console, ~200 KiB;
#  surefire_huge.log.gz the same with 400 classes, over 1 MiB.
# Usage: tests/data/maven/make_build_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/maven_project.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# project DIR: a pom and the code under test.
project() {
  maven_project "$1"
  cat > "$1/src/main/java/com/acme/shop/Cart.java" <<'SRC'
package com.acme.shop;

public class Cart {
    public static int total(int a, int b) { return a + b + (b > 7 ? 1 : 0); }
}
SRC
}

# build DIR OUT ARGS...: runs mvn in DIR (the build fails by design) and fixes
# the temporary root, the timings and the finishing time.
build() {
  dir=$1 out=$2
  shift 2
  (cd "$dir" && mvn -B -o -Dmaven.repo.local=/usr/share/maven-repo -Dstyle.color=never "$@" > "$work/out.log" 2>&1) || true
  sed -e "s|$work|/home/dev|g" -e 's/Time elapsed: [0-9.]* s/Time elapsed: 0.05 s/' \
    -e 's/Total time:  .*/Total time:  4.210 s/' -e 's/Finished at: .*/Finished at: 2024-05-01T10:00:00Z/' \
    "$work/out.log" | tr -d '\033' | sed -e 's/\[[0-9;]*m//g' > "$out"
}

project "$work/broken"
cat > "$work/broken/src/main/java/com/acme/shop/Checkout.java" <<'SRC'
package com.acme.shop;

public class Checkout {
    public int pay(int cents) {
        String total = Cart.total(cents, 0);
        return total + missingFee;
    }
}
SRC
build "$work/broken" "$here/compile_error.log" compile
cat > "$here/compile_error.log.facts" <<'FACTS'
-	-	2 errors
Checkout.java	5	incompatible types: int cannot be converted to java.lang.String
Checkout.java	6	cannot find symbol
-	-	symbol:   variable missingFee
-	-	BUILD FAILURE
!	-	BUILD SUCCESS
!	-	classes compiled
FACTS

# many DIR CLASSES: CLASSES test classes of 31 tests each, the last of which fails.
many() {
  project "$1"
  n=1
  while [ "$n" -le "$2" ]; do
    {
      echo "package com.acme.shop;"
      echo ""
      echo "import static org.junit.Assert.assertEquals;"
      echo "import org.junit.Test;"
      echo ""
      echo "public class Cart${n}Test {"
      t=1
      while [ "$t" -le 30 ]; do
        echo "    @Test public void adds$t() { assertEquals($((t + 1)), Cart.total($t, 1)); }"
        t=$((t + 1))
      done
      echo "    @Test public void bulk() { assertEquals(10, Cart.total(1, 9)); }"
      echo "}"
    } > "$1/src/test/java/com/acme/shop/Cart${n}Test.java"
    n=$((n + 1))
  done
}

# facts OUT CLASSES RUN...: the totals and, for each class numbered in RUN, its failing test and place.
facts() {
  out=$1 classes=$2
  shift 2
  {
    printf -- '-\t-\tTests run: %s, Failures: %s, Errors: 0, Skipped: 0\n' "$((classes * 31))" "$classes"
    printf -- '-\t-\tBUILD FAILURE\n'
    printf -- '!\t-\tBUILD SUCCESS\n'
    for n in "$@"; do
      printf -- '-\t-\tCart%sTest.bulk\n' "$n"
      printf -- 'Cart%sTest.java\t37\texpected:<10> but was:<11>\n' "$n"
    done
  } > "$out"
}

many "$work/mid" 70
build "$work/mid" "$work/surefire_200k.log" -Dsurefire.useFile=false -DtrimStackTrace=false test
gzip -9n -c "$work/surefire_200k.log" > "$here/surefire_200k.log.gz"
facts "$here/surefire_200k.log.gz.facts" 70 1 35 70

many "$work/huge" 400
build "$work/huge" "$work/surefire_huge.log" -Dsurefire.useFile=false -DtrimStackTrace=false test
gzip -9n -c "$work/surefire_huge.log" > "$here/surefire_huge.log.gz"
facts "$here/surefire_huge.log.gz.facts" 400 1 200 400
ls -l "$work"/*.log "$here"/compile_error.log >&2
