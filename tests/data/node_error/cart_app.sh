# Sourced by this directory's fixture scripts: a scratch directory (removed on
# exit) holding the shop cart module their test suites run against, as $app.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app="$work/shop"
mkdir -p "$app/test"
cat > "$app/cart.js" <<'SRC'
'use strict';
function total(items) {
  return items.reduce((sum, item) => sum + item.price * item.qty, 0) - 1;
}
function findOrder(orders, id) {
  const order = orders.find((o) => o.id === id);
  if (!order) throw new Error(`missing order ${id}`);
  return order;
}
module.exports = { total, findOrder };
SRC
