#!/bin/sh
# Regenerates the Gradle outputs of this directory from this machine's gradle
# (Debian's, run offline with --no-daemon) on a small Java project whose tests
# use Debian's JUnit 4:
#   gradle_compile_error.log   `gradle build` where two source files do not
#                              compile
#   gradle_test_failure.log    `gradle test` where two of five tests fail
#   gradle_test_200k.log.gz    the same with every test's result logged over
#                              a parameterised suite (about 200 KiB)
#   gradle_test_huge.log.gz    the same above 1 MiB
# Each output has a .facts file beside it.
# Usage: tests/data/android_gradle/make_gradle_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC GRADLE_USER_HOME="$work/gradle-home"

# A project in $work/$1 with the test logging of $2 (a Gradle block, or nothing).
project() {
  d="$work/$1"
  mkdir -p "$d/src/main/java/shop" "$d/src/test/java/shop"
  cat > "$d/build.gradle" <<SRC
apply plugin: 'java'
dependencies {
    testCompile files('/usr/share/java/junit4.jar', '/usr/share/java/hamcrest-core.jar')
}
$2
SRC
  cat > "$d/src/main/java/shop/Cart.java" <<'SRC'
package shop;

public class Cart {
    public int total(int[] prices) {
        int t = 0;
        for (int p : prices) t += p;
        return t - 1;
    }

    public int quantity(String text) {
        return Integer.parseInt(text);
    }
}
SRC
}

# Gradle's durations vary per run; the temporary root too.
run() {
  (cd "$work/$1" && gradle --offline --no-daemon --console=plain $2 > "$work/$1.txt" 2>&1) || true
  sed -e "s|$work/$1|/home/dev/shop|g" -e 's/in [0-9][0-9]*s$/in 7s/' -e 's/in [0-9]*m [0-9]*s$/in 1m 7s/' "$work/$1.txt"
}

# --- two files that do not compile ---
project broken ""
cat > "$work/broken/src/main/java/shop/Receipt.java" <<'SRC'
package shop;

public class Receipt {
    public String line(Cart cart) {
        String total = cart.total(new int[] {1, 2});
        return "Total: " + total;
    }
}
SRC
cat > "$work/broken/src/main/java/shop/Discount.java" <<'SRC'
package shop;

public class Discount {
    public int apply(int total) {
        return total - percentOf(total);
    }
}
SRC
run broken build > "$here/gradle_compile_error.log"
cat > "$here/gradle_compile_error.log.facts" <<'FACTS'
Receipt.java	5	incompatible types: int cannot be converted to String
Discount.java	5	cannot find symbol
-	-	symbol:   method percentOf(int)
-	-	2 errors
-	-	Execution failed for task ':compileJava'.
-	-	BUILD FAILED
!	-	BUILD SUCCESSFUL
FACTS

# --- two of five tests fail ---
tests() {
  cat > "$work/$1/src/test/java/shop/CartTest.java" <<'SRC'
package shop;

import static org.junit.Assert.assertEquals;

import org.junit.Ignore;
import org.junit.Test;

public class CartTest {
    @Test
    public void totalOfTwo() {
        assertEquals("total of two prices", 30, new Cart().total(new int[] {10, 20}));
    }

    @Test
    public void quantityParses() {
        assertEquals(4, new Cart().quantity("4"));
    }

    @Test
    public void quantityRejectsWords() {
        assertEquals(0, new Cart().quantity("four"));
    }

    @Test
    public void quantityZero() {
        assertEquals(0, new Cart().quantity("0"));
    }

    @Ignore("inventory service not reachable")
    @Test
    public void inventory() {
    }
}
SRC
}
project failing ""
tests failing
run failing test > "$here/gradle_test_failure.log"
cat > "$here/gradle_test_failure.log.facts" <<'FACTS'
-	-	shop.CartTest > totalOfTwo FAILED
CartTest.java	11	java.lang.AssertionError
CartTest.java	11	shop.CartTest > totalOfTwo FAILED
-	-	shop.CartTest > quantityRejectsWords FAILED
CartTest.java	21	java.lang.NumberFormatException
CartTest.java	21	shop.CartTest > quantityRejectsWords FAILED
-	-	5 tests completed, 2 failed, 1 skipped
-	-	Execution failed for task ':test'.
-	-	BUILD FAILED
!	-	BUILD SUCCESSFUL
FACTS

# --- every result logged over a parameterised suite ---
many() {
  name=$1 n=$2
  project "$name" "test {
    testLogging {
        events 'passed', 'skipped', 'failed'
        exceptionFormat 'full'
    }
}"
  tests "$name"
  cat > "$work/$name/src/test/java/shop/LineItemTest.java" <<SRC
package shop;

import static org.junit.Assert.assertEquals;

import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import org.junit.Test;
import org.junit.runner.RunWith;
import org.junit.runners.Parameterized;

@RunWith(Parameterized.class)
public class LineItemTest {
    @Parameterized.Parameters(name = "price {0}")
    public static Collection<Object[]> prices() {
        List<Object[]> all = new ArrayList<>();
        for (int i = 0; i < $n; i++) all.add(new Object[] {i});
        return all;
    }

    private final int price;

    public LineItemTest(int price) {
        this.price = price;
    }

    @Test
    public void totalKeepsThePrice() {
        assertEquals(price, new Cart().total(new int[] {price, 1}));
    }
}
SRC
  run "$name" test
}
many_facts() {
  cat <<FACTS
-	-	shop.CartTest > totalOfTwo FAILED
-	-	expected:<30> but was:<29>
-	-	shop.CartTest > quantityRejectsWords FAILED
-	-	java.lang.NumberFormatException: For input string: "four"
-	-	shop.CartTest > inventory SKIPPED
-	-	$1 tests completed, 2 failed, 1 skipped
-	-	Execution failed for task ':test'.
-	-	> There were failing tests. See the report at: file:///home/dev/shop/build/reports/tests/test/index.html
CartTest.java	11	at shop.CartTest.totalOfTwo(CartTest.java:11)
Cart.java	11	at shop.Cart.quantity(Cart.java:11)
CartTest.java	21	at shop.CartTest.quantityRejectsWords(CartTest.java:21)
-	-	3 actionable tasks: 3 executed
-	-	BUILD FAILED
!	-	BUILD SUCCESSFUL
FACTS
}
many mid 3000 | gzip -9n > "$here/gradle_test_200k.log.gz"
many_facts 3005 > "$here/gradle_test_200k.log.gz.facts"
many huge 18000 | gzip -9n > "$here/gradle_test_huge.log.gz"
many_facts 18005 > "$here/gradle_test_huge.log.gz.facts"
