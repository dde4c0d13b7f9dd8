#!/bin/bash
# Regenerates the document and listing part of the corpus from real tools on this machine: kubectl (client-side
# dry runs need no cluster) for a JSON list and a YAML stream, sqlite3 for an SQL dump, ls and find over a
# project tree with fixed times, and a JavaScript module as a pager shows it.
source "$(dirname "$0")/common.sh" docs

##### kubectl: objects of a small shop, as one JSON list and as a YAML stream
cd "$work"
objects() {
  local fmt=$1
  for svc in orders billing catalog payments; do
    kubectl create deployment "$svc" --image="registry.example.com/shop/$svc:2.14.1" --replicas=3 --port=8080 \
      --namespace shop-prod --dry-run=client -o "$fmt"
    kubectl create service clusterip "$svc" --tcp=80:8080 --namespace shop-prod --dry-run=client -o "$fmt"
    kubectl create configmap "$svc-config" --from-literal=LOG_LEVEL=info --from-literal=DB_POOL=20 \
      --from-literal=UPSTREAM="http://$svc.shop-prod.svc.cluster.local" --namespace shop-prod --dry-run=client -o "$fmt"
    kubectl create cronjob "$svc-nightly" --image="registry.example.com/shop/$svc-jobs:2.14.1" \
      --schedule="15 2 * * *" --namespace shop-prod --dry-run=client -o "$fmt" -- /app/bin/nightly --batch 500
  done
}
objects json > objects.json
# What "kubectl get -o json" prints for several objects: one List holding them.
"$python" -c '
import json, sys
dec = json.JSONDecoder(); text = open(sys.argv[1]).read(); items = []; i = 0
while i < len(text):
    while i < len(text) and text[i].isspace(): i += 1
    if i >= len(text): break
    obj, i = dec.raw_decode(text, i); items.append(obj)
print(json.dumps({"apiVersion": "v1", "items": items, "kind": "List", "metadata": {"resourceVersion": ""}}, indent=4))
' objects.json > "$(out json/kubectl_get_list.json)"
objects yaml | awk 'NR > 1 && /^apiVersion:/ {print "---"} {print}' > "$(out yaml/kubectl_manifests.yaml)"

##### sqlite3: schema and rows of an orders database, dumped
db="$work/orders.db"
{
  echo "CREATE TABLE customers (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, region TEXT NOT NULL, created_at TEXT NOT NULL);"
  echo "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers(id), external_ref TEXT NOT NULL UNIQUE, total_cents INTEGER NOT NULL, state TEXT NOT NULL DEFAULT 'open', created_at TEXT NOT NULL);"
  echo "CREATE INDEX orders_by_customer ON orders(customer_id, created_at);"
  echo "CREATE VIEW open_orders AS SELECT o.id, c.email, o.total_cents FROM orders o JOIN customers c ON c.id = o.customer_id WHERE o.state = 'open';"
  echo "BEGIN;"
  for i in $(seq 1 120); do
    echo "INSERT INTO customers VALUES ($i, 'customer$i@example.com', 'eu-$((i % 3 + 1))', '2024-01-$(printf %02d $((i % 28 + 1))) 09:$(printf %02d $((i % 60))):00');"
  done
  for i in $(seq 1 400); do
    echo "INSERT INTO orders VALUES ($i, $((i % 120 + 1)), 'SO-$((10000 + i * 7))', $((i * 379 % 90000 + 100)), '$([ $((i % 5)) = 0 ] && echo shipped || echo open)', '2024-02-$(printf %02d $((i % 28 + 1))) 1$((i % 10)):00:00');"
  done
  echo "COMMIT;"
} | sqlite3 "$db"
sqlite3 "$db" .dump > "$(out sql/orders_dump.sql)"

##### ls and find over a project tree whose times are fixed
tree="$work/storefront"
mkdir -p "$tree"
for d in src/checkout src/catalog src/api src/components/buttons src/components/forms public/img tests/e2e docs; do
  mkdir -p "$tree/$d"
  for f in index main utils types hooks styles; do
    head -c $(( (${#d} * 97 + ${#f} * 31) % 9000 + 120 )) /dev/zero | tr '\0' 'x' > "$tree/$d/$f.ts"
  done
done
find "$tree" -exec touch -h -d '2024-03-11 09:14:02' {} +
(cd "$tree" && ls -laR --time-style=long-iso .) | sed -E 's/ root root / dev  dev  /; s/ [0-9-]+ [0-9:]+ \.\.$/ 2024-03-11 09:14 ../' \
  > "$(out smart_path/ls_la_recursive.txt)"
(cd "$work" && find storefront -type f -printf '%TY-%Tm-%Td %TH:%TM:%.2TS %10s %p\n' | sort -k4) \
  > "$(out ls_listing/find_printf_sizes.txt)"
(cd "$work" && find "$tree" -type f | sort | sed "s#$work#/home/dev/projects#") > "$(out smart_path/find_project_files.txt)"

##### a JavaScript module as "cat" shows it
{
  echo "import { createHash } from 'node:crypto';"
  echo "import { readFile } from 'node:fs/promises';"
  echo
  echo "const DEFAULT_CURRENCY = 'EUR';"
  echo "const MAX_LINES_PER_INVOICE = 500;"
  echo
  for i in $(seq 1 40); do
    echo "export function computeLineTotalForWarehouse$i(line, exchangeRates = {}) {"
    echo "  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;"
    echo "  if (line.quantity > MAX_LINES_PER_INVOICE) {"
    echo "    throw new RangeError(\`warehouse $i: too many units on line \${line.sku}\`);"
    echo "  }"
    echo "  return Math.round(line.unitPriceCents * line.quantity * rate) + $i;"
    echo "}"
    echo
  done
  echo "export async function fingerprintInvoiceFile(path) {"
  echo "  const content = await readFile(path);"
  echo "  return createHash('sha256').update(content).digest('hex');"
  echo "}"
} > "$(out smart_code/invoice_totals.js)"

##### memory and scheduler figures: plain columns that no format plugin claims
{ free -w -m; echo; vmstat -w 1 12; } > "$(out generic_text/free_vmstat.txt)"
