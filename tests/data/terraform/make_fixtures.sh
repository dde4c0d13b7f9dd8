#!/bin/sh
# Regenerates the real terraform fixtures. Only the built-in terraform_data
# resource and the local-exec provisioner are used, so nothing is downloaded.
#   small_plan.log      (< 2 KiB)  a plan of two resources with known input values
#   failed_apply.log    (~6 KiB)   an apply that creates 16 buckets and then fails on the 17th
#   fleet_plan.log.gz   (~200 KiB) a plan of 900 resources
#   fleet_apply.log.gz  (> 1 MiB)  an apply of 3000 resources, two of which fail
# The .facts files list the known values, the created resources and the errors.
# Usage: tests/data/terraform/make_fixtures.sh   (writes next to this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TF_IN_AUTOMATION=1 TF_CLI_CONFIG_FILE=/dev/null CHECKPOINT_DISABLE=1
tf() { terraform -chdir="$1" "$2" -no-color -input=false "$3" 2>&1 | sed -e "s|$work|/home/dev/infra|g"; }

mkdir -p "$work/small"
cat > "$work/small/main.tf" <<'TF'
resource "terraform_data" "bucket" {
  input = {
    name   = "acme-artifacts-12"
    region = "eu-central-1"
    tier   = "cold"
  }
}
resource "terraform_data" "replica" {
  input            = "acme-artifacts-12-replica"
  triggers_replace = [terraform_data.bucket.id]
}
TF
terraform -chdir="$work/small" init -no-color -input=false >/dev/null
tf "$work/small" plan -lock=false > "$here/small_plan.log" || true

mkdir -p "$work/failed"
cat > "$work/failed/main.tf" <<'TF'
resource "terraform_data" "bucket" {
  count = 16
  input = "acme-bucket-${count.index}"
}
resource "terraform_data" "quota" {
  depends_on = [terraform_data.bucket]
  input      = "acme-quota"
  provisioner "local-exec" {
    command = "echo 'quota service refused: limit of 16 buckets reached' >&2; exit 7"
  }
}
TF
terraform -chdir="$work/failed" init -no-color -input=false >/dev/null
tf "$work/failed" apply -auto-approve > "$here/failed_apply.log" || true

mkdir -p "$work/fleet"
cat > "$work/fleet/main.tf" <<'TF'
variable "hosts" { default = 450 }
resource "terraform_data" "host" {
  count = var.hosts
  input = {
    name = "node${count.index}.fleet.example"
    rack = "rack-${count.index % 40}"
    size = count.index % 3 == 0 ? "large" : "small"
  }
}
resource "terraform_data" "probe" {
  count = var.hosts
  input = "probe-${count.index}"
  provisioner "local-exec" {
    command = "test ${count.index} -ne 1234 && test ${count.index} -ne 2900 || { echo 'probe ${count.index}: connection refused by node${count.index}.fleet.example' >&2; exit 2; }"
  }
}
TF
terraform -chdir="$work/fleet" init -no-color -input=false >/dev/null
tf "$work/fleet" plan -lock=false | gzip -9n > "$here/fleet_plan.log.gz"
terraform -chdir="$work/fleet" apply -no-color -input=false -auto-approve -parallelism=8 -var=hosts=3000 2>&1 |
  sed -e "s|$work|/home/dev/infra|g" | gzip -9n > "$here/fleet_apply.log.gz" || true

# Known values are kept as written, the alignment before "=" squeezed; the
# resources apply completed are listed by address after their count.
cat > "$here/small_plan.log.facts" <<'FACTS'
-	-	+ name = "acme-artifacts-12"
-	-	+ region = "eu-central-1"
-	-	+ tier = "cold"
-	-	+ input = "acme-artifacts-12-replica"
-	-	PLAN: +2 ~0 -0
FACTS
{
  printf -- '-\t-\tCreation complete: 16: \n'
  for i in $(seq 0 15); do printf -- '-\t-\tterraform_data.bucket[%s]\n' "$i"; done
  printf -- '-\t-\tquota service refused: limit of 16 buckets reached\n'
  printf -- '-\t-\tError: local-exec provisioner error\n'
  printf -- '-\t-\texit status 7\n'
} > "$here/failed_apply.log.facts"
cat > "$here/fleet_plan.log.gz.facts" <<'FACTS'
-	-	+ name = "node0.fleet.example"
-	-	+ name = "node449.fleet.example"
-	-	+ rack = "rack-39"
-	-	+ input = "probe-449"
~	-	PLAN: \+900 ~0 -0|Plan: 900 to add, 0 to change, 0 to destroy\.
FACTS
# The large apply is read in pieces, each with its own creation line; that
# every created resource is named once is checked by test_terraform_runs.py.
cat > "$here/fleet_apply.log.gz.facts" <<'FACTS'
-	-	probe 1234: connection refused by node1234.fleet.example
-	-	probe 2900: connection refused by node2900.fleet.example
-	-	terraform_data.probe[2999]
-	-	terraform_data.host[0]
-	-	Error: local-exec provisioner error
FACTS

# A plan that replaces a tainted resource and the one that depends on it,
# updates two and destroys the third (count lowered), as text and as -json.
mkdir -p "$work/taint"
cat > "$work/taint/main.tf" <<'TF'
variable "n" { default = 3 }
resource "terraform_data" "migrate" {
  input = "v1"
}
resource "terraform_data" "web" {
  count = var.n
  input = { name = "web-${count.index}", size = 80, tags = { env = "prod", team = "core" } }
}
resource "terraform_data" "db" {
  input = "db"
  triggers_replace = [terraform_data.migrate.output]
}
output "web" { value = terraform_data.web[*].output }
TF
terraform -chdir="$work/taint" init -no-color -input=false >/dev/null
terraform -chdir="$work/taint" apply -auto-approve -input=false -no-color >/dev/null
terraform -chdir="$work/taint" taint terraform_data.migrate >/dev/null
sed -i 's/size = 80/size = 100/; s/default = 3/default = 2/' "$work/taint/main.tf"
tf "$work/taint" plan -lock=false > "$here/tainted_plan.log" || true
terraform -chdir="$work/taint" plan -json -input=false -lock=false > "$here/tainted_plan_json.log" || true
# The .facts of both list every address with its action and the plan's counts;
# they are written by hand, as the ids differ from run to run.
