#!/bin/sh
# Regenerates the pg_dump fixtures: a private PostgreSQL cluster on 127.0.0.1
# (port 55470), loaded with a function, a CHECK constraint and rows of known
# values, dumped as plain SQL both with COPY blocks (tab-separated rows) and
# with one INSERT statement per row; the server is stopped by its own pid.
# Sizes: small_dump.sql under 2 KiB, copy_dump.sql.gz and the pg_dumpall
# cluster_dump.sql.gz around 200 KiB, insert_dump.sql.gz above 1 MiB. The
# .facts files name literals that must come back as written, and the rows
# counted per table.
# Usage: tests/data/sql/make_fixtures.sh   (run as root; writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(ls -d /usr/lib/postgresql/*/bin | tail -n 1)
work=$(mktemp -d)
chown postgres "$work"
pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; rm -rf "$work"; }
trap cleanup EXIT
port=55470
runpg() { su postgres -s /bin/sh -c "$*"; }
runpg "$bin/initdb -D $work/db -A trust -U postgres" >/dev/null
su postgres -s /bin/sh -c "exec $bin/postgres -D $work/db -k $work -c listen_addresses=127.0.0.1 -p $port" >"$work/server.log" 2>&1 &
pid=$!
for _ in $(seq 50); do runpg "$bin/pg_isready -q -h 127.0.0.1 -p $port" && break; sleep 0.2; done
psql() { runpg "$bin/psql -q -X -v ON_ERROR_STOP=1 -h 127.0.0.1 -p $port -U postgres $*"; }
dump() { runpg "$bin/pg_dump -h 127.0.0.1 -p $port -U postgres $*"; }
psql "-c 'CREATE DATABASE shop'"
psql "-c 'CREATE DATABASE tiny'"
psql "-d tiny" <<'SQL'
CREATE TABLE settings (key text PRIMARY KEY, value text NOT NULL CHECK (length(value) < 64));
INSERT INTO settings VALUES ('currency', 'EUR'), ('vat_rate', '0.21'), ('greeting', 'Grüß Gott, O''Brien');
SQL
psql "-d shop" <<'SQL'
CREATE TABLE customers (id integer PRIMARY KEY, name text NOT NULL, email text NOT NULL,
  credit numeric(10,2) NOT NULL DEFAULT 0 CHECK (credit >= 0 AND credit <= 5000.50));
CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer REFERENCES customers(id),
  status text NOT NULL CHECK (status IN ('new', 'paid', 'shipped')), total numeric(10,2), note text);
CREATE FUNCTION order_total_with_vat(total numeric) RETURNS numeric LANGUAGE sql IMMUTABLE
  AS $$ SELECT round(total * 1.21, 2) $$;
CREATE FUNCTION refuse_shipped() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF OLD.status = 'shipped' THEN
    RAISE EXCEPTION 'order % already shipped', OLD.id;
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER orders_guard BEFORE UPDATE ON orders FOR EACH ROW EXECUTE FUNCTION refuse_shipped();
INSERT INTO customers SELECT g, 'customer ' || g, 'c' || g || '@example.org', (g % 500) * 1.5 FROM generate_series(1, 2000) g;
INSERT INTO orders SELECT g, 1 + g % 2000, (ARRAY['new','paid','shipped'])[1 + g % 3], round((g * 7.31)::numeric % 900, 2),
  CASE WHEN g % 5 = 0 THEN 'gift wrap' || chr(9) || 'leave at door' ELSE NULL END FROM generate_series(1, 3000) g;
SQL
dump tiny > "$here/small_dump.sql"
dump shop | gzip -9n > "$here/copy_dump.sql.gz"
runpg "$bin/pg_dumpall -h 127.0.0.1 -p $port -U postgres" | gzip -9n > "$here/cluster_dump.sql.gz"
# One INSERT per row, column names written: the rows repeated until the dump is above 1 MiB.
psql "-d shop -c 'INSERT INTO orders SELECT g, 1 + g % 2000, (ARRAY[\$\$new\$\$,\$\$paid\$\$])[1 + g % 2], g % 700, NULL FROM generate_series(3001, 12000) g'"
dump "--inserts --column-inserts shop" | gzip -9n > "$here/insert_dump.sql.gz"
cat > "$here/small_dump.sql.facts" <<'FACTS'
-	-	SET client_encoding = 'UTF8';
-	-	CHECK ((length(value) < 64))
-	-	currency	EUR
-	-	greeting	Grüß Gott, O'Brien
-	-	vat_rate	0.21
FACTS
cat > "$here/copy_dump.sql.gz.facts" <<'FACTS'
-	-	SET client_encoding = 'UTF8';
-	-	SELECT round(total * 1.21, 2)
-	-	RAISE EXCEPTION 'order % already shipped', OLD.id;
-	-	CONSTRAINT customers_credit_check CHECK (((credit >= (0)::numeric) AND (credit <= 5000.50)))
-	-	1	customer 1	c1@example.org	1.50
-	-	5	6	shipped	36.55	gift wrap\tleave at door
-	-	2000	customer 2000	c2000@example.org	0.00
-	-	-- rows per table: public.customers 2000, public.orders 3000
FACTS
cat > "$here/cluster_dump.sql.gz.facts" <<'FACTS'
-	-	\connect shop
-	-	2000	customer 2000	c2000@example.org	0.00
-	-	-- rows per table: shop:public.customers 2000, shop:public.orders 3000, tiny:public.settings 3
FACTS
cat > "$here/insert_dump.sql.gz.facts" <<'FACTS'
-	-	SET client_encoding = 'UTF8';
-	-	CHECK ((status = ANY (ARRAY['new'::text, 'paid'::text, 'shipped'::text])))
-	-	INSERT INTO public.customers (id, name, email, credit) VALUES (1, 'customer 1', 'c1@example.org', 1.50);
-	-	INSERT INTO public.orders (id, customer_id, status, total, note) VALUES (5, 6, 'shipped', 36.55, 'gift wrap	leave at door');
-	-	INSERT INTO public.orders (id, customer_id, status, total, note) VALUES (12000, 1, 'new', 100.00, NULL);
-	-	-- rows per table: public.customers 2000, public.orders 12000
FACTS
