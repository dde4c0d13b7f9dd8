# The sources of the importer whose runs the fixture scripts of this directory
# print (sourced by them): write_importer DIR writes them under
# DIR/com/shop/importer.
write_importer() {
  mkdir -p "$1/com/shop/importer"
cat > "$1/com/shop/importer/RowRejected.java" <<'SRC'
package com.shop.importer;

public class RowRejected extends RuntimeException {
    public RowRejected(String message, Throwable cause) {
        super(message, cause);
    }
}
SRC
cat > "$1/com/shop/importer/Importer.java" <<'SRC'
package com.shop.importer;

import java.util.List;

public class Importer {
    static int quantity(String field) {
        return Integer.parseInt(field.trim());
    }

    static void importRow(int row, String field) {
        try {
            System.out.println("row " + row + " quantity " + quantity(field));
        } catch (NumberFormatException e) {
            System.out.println("row " + row + " rejected");
            e.printStackTrace(System.out);
        }
    }

    static void commit(String batch) {
        try {
            quantity(batch);
        } catch (NumberFormatException e) {
            throw new RowRejected("batch " + batch + " could not be committed", e);
        }
    }

    public static void main(String[] args) {
        int rows = Integer.parseInt(args[0]);
        List<String> fields = List.of("3", "x1", " 7", "", "12", "4.5");
        for (int row = 0; row < rows; row++) {
            importRow(row, fields.get(row % fields.size()) + (row < fields.size() ? "" : Integer.toString(row)));
        }
        try {
            commit("B-17");
        } catch (RowRejected e) {
            throw new IllegalStateException("import aborted", e);
        }
    }
}
SRC
}

# The facts of a run of the importer over many rows (its output at $1): every
# $2-th rejected row's line and exception, the final exception, and the count
# of exception types, one line for the whole run.
importer_facts() {
  grep -n 'rejected$' "$1" | awk -F: -v every="$2" 'NR % every == 1 { print $1 }' | while read -r n; do
    sed -n "$((n + 1))p" "$1" | sed 's/^/-\t-\t/'
    sed -n "${n}p" "$1" | sed 's/^/-\t-\t/'
  done
  printf 'Importer.java\t21\tat com.shop.importer.Importer.commit\n'
  printf -- '-\t-\tException in thread "main" java.lang.IllegalStateException: import aborted\n'
  # The run's count of its exception types is one line, stated for all of it.
  printed=$(grep -c '^java.lang.NumberFormatException' "$1")
  printf -- '-\t-\t[SUMMARY] %d exceptions: %d NumberFormatException, 1 IllegalStateException\n' \
    "$((printed + 1))" "$printed"
}
