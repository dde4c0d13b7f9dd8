#!/bin/sh
# Regenerates surefire_failures.log: a real offline Maven build (Debian's
# maven, default-jdk, junit4 and the maven-*-plugin packages, read from
# /usr/share/maven-repo) whose surefire run has two failing tests among ten.
# Surefire prints the totals of a failing run on "[ERROR] Tests run:" lines,
# not "[INFO]" ones. The facts that must survive (the totals, each failing
# test with its file:line) are written to the .facts file beside it.
# Usage: tests/data/maven/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/maven_project.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
proj="$work/projects/shop"
maven_project "$proj"
cat > "$proj/src/main/java/com/acme/shop/Cart.java" <<'SRC'
package com.acme.shop;

public class Cart {
    public static int total(int a, int b) { return a + b + (b > 0 ? 1 : 0); }
    public static int price(int cents) { return cents / 100; }
}
SRC
cat > "$proj/src/test/java/com/acme/shop/CartTest.java" <<'SRC'
package com.acme.shop;

import static org.junit.Assert.assertEquals;
import org.junit.Test;

public class CartTest {
    @Test public void addsTwo() { assertEquals(5, Cart.total(2, 3)); }
    @Test public void addsZero() { assertEquals(0, Cart.total(0, 0)); }
    @Test public void addsOne() { assertEquals(2, Cart.total(1, 0)); }
}
SRC
cat > "$proj/src/test/java/com/acme/shop/PriceTest.java" <<'SRC'
package com.acme.shop;

import static org.junit.Assert.assertEquals;
import org.junit.Ignore;
import org.junit.Test;

public class PriceTest {
    @Test public void euros() { assertEquals(3, Cart.price(300)); }
    @Test public void cents() { assertEquals(0, Cart.price(99)); }
    @Test public void large() { assertEquals(10000, Cart.price(1000000)); }
    @Test public void zero() { assertEquals(0, Cart.price(0)); }
    @Test public void one() { assertEquals(1, Cart.price(100)); }
    @Test public void rounding() { assertEquals(1, Cart.price(199)); }
    @Ignore("pending currency support") @Test public void currency() { }
}
SRC
cd "$proj"
# The build fails by design; its exit status is the tests' verdict, not ours.
mvn -B -o -Dmaven.repo.local=/usr/share/maven-repo -Dstyle.color=never test > "$work/out.log" 2>&1 || true
# Timings, the finishing time and the temporary root vary per run: fixed values keep the file stable.
sed -e "s|$work|/home/dev|g" -e 's/Time elapsed: [0-9.]* s/Time elapsed: 0.05 s/' \
  -e 's/Total time:  .*/Total time:  4.210 s/' -e 's/Finished at: .*/Finished at: 2024-05-01T10:00:00Z/' \
  "$work/out.log" | tr -d '\033' | sed -e 's/\[[0-9;]*m//g' > "$here/surefire_failures.log"
cat > "$here/surefire_failures.log.facts" <<'FACTS'
-	-	Tests run: 10, Failures: 2, Errors: 0, Skipped: 1
CartTest	7	expected:<5> but was:<6>
CartTest	9	expected:<2> but was:<1>
-	-	CartTest.addsTwo
-	-	CartTest.addsOne
!	-	(0 failed)
!	-	BUILD SUCCESS
FACTS
