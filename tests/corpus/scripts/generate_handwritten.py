#!/usr/bin/env python3
"""Writes the corpus outputs of tools that this machine does not have (Gradle, Ansible, Bazel, the cloud CLIs,
dotnet, Helm, kubectl against a cluster, Maven with a repository, Pulumi, pytest, Xcode, Unity, webpack, the code
hosting CLIs, Perforce, repo ...) and of logs that need a running service (web servers, databases, syslog). Each
output follows the real tool's format line for line, with a seeded random source so that every run writes the
same bytes. Where an output has error lines, <name>.facts lists each one's file, line and message ("-" where the
tool prints no file or line)."""
import gzip
import io
import json
import os
import random
import sys

CORPUS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
rng = random.Random(20240311)


# What a reader must still find in each output besides its error lines' file, line and message (the form of
# <name>.facts): failing test ids, exception types, failure counts, exit codes, failed targets; "~" rows are
# patterns for facts a compact form words its own way, "!" rows texts that must not appear.
KEPT_FACTS = {
    'android_gradle/assemble_release_failed.log': [('-', '-', 'compileReleaseKotlin'), ('-', '-', 'BUILD FAILED in 1m 47s')],
    'ansible/deploy_playbook.log': [('-', '-', 'web-06.prod.example.net'), ('~', '-', 'web-06\\.prod\\.example\\.net\\s+:?\\s*ok=10\\s+changed=2\\s+unreachable=0\\s+failed=1')],
    'bazel/build_and_test.log': [('-', '-', '//services/orders:checkout_test'), ('-', '-', 'Build did NOT complete successfully'), ('~', '-', 'checkout_test\\s+FAILED')],
    'ci_log/github_actions_npm.log': [('-', '-', 'src/billing/invoice.test.ts'), ('~', '-', '1 failed'), ('!', '-', 'status=success')],
    'cloudformation/stack_events_rollback.log': [('-', '-', 'CREATE_FAILED'), ('-', '-', 'ApiFunction')],
    'dotnet/build_failed.log': [('-', '-', 'CS0246'), ('-', '-', 'CS1061'), ('~', '-', '2 Error\\(s\\)|errors?=2')],
    'helm/install_upgrade_history.log': [('-', '-', 'UPGRADE FAILED')],
    'kubernetes_docker/kubectl_and_docker_build.log': [('-', '-', 'Back-off restarting failed container payments')],
    'maven/reactor_test_failure.log': [('-', '-', 'Tests run: 41, Failures: 1'), ('-', '-', 'savesRefundLines'), ('-', '-', 'orders-persistence'), ('!', '-', '(0 failed)')],
    'ndjson/go_test_json.jsonl': [('~', '-', 'SUMMARY: .* 2 failed')],
    'nodejs/tsc_build_errors.log': [('~', '-', '\\[TSC\\] 3 errors|Found 3 errors')],
    'php_ruby/rails_and_php_errors.log': [('-', '-', 'NoMethodError'), ('-', '-', 'TypeError')],
    'pulumi/up_failed.log': [('-', '-', 'refunds-worker'), ('~', '-', '1 failed|failed=1|update failed')],
    'pytest/session_failures.txt': [('-', '-', 'tests/test_feed.py::test_placeholder'), ('-', '-', 'tests/api/test_auth.py::test_refresh_token')],
    'spring_boot/startup_failed.log': [('-', '-', 'APPLICATION FAILED TO START')],
    'webpack_vite/vite_build.log': [('-', '-', 'Build failed')],
    'xcode_log/xcodebuild_failed.log': [('-', '-', 'BUILD FAILED')],
    'artifact_summary/go_junit_report.xml': [('~', '-', 'failures=4|failures=\\"3\\"')],
    'web_log/nginx_access.log': [('~', '-', 'ANOMALY\\|502 GET /')],
}


def write(rel, text, facts=None, binary_gzip=False):
    path = os.path.join(CORPUS, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if binary_gzip:
        buf = io.BytesIO()
        # mtime 0 keeps the archive identical from run to run.
        with gzip.GzipFile(filename=os.path.basename(rel)[:-3], mode="wb", fileobj=buf, mtime=0) as gz:
            gz.write(text.encode("utf-8"))
        with open(path, "wb") as f:
            f.write(buf.getvalue())
    else:
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
    facts = list(facts or []) + KEPT_FACTS.get(rel, [])
    if facts:
        with open(path + ".facts", "w", encoding="utf-8") as f:
            for file, line, message in facts:
                f.write(f"{file}\t{line}\t{message}\n")


def hexid(n):
    return "".join(rng.choice("0123456789abcdef") for _ in range(n))


def clock(start_s, step_ms=(5, 900)):
    """An increasing time of day, yielded as (hours, minutes, seconds, milliseconds)."""
    t = start_s * 1000
    while True:
        t += rng.randint(*step_ms)
        yield (t // 3600000) % 24, (t // 60000) % 60, (t // 1000) % 60, t % 1000


WORDS = ["orders", "billing", "catalog", "inventory", "shipping", "accounts", "search", "payments", "reports",
         "notifications", "pricing", "sessions", "ledger", "audit", "gateway", "metrics"]


# ----------------------------------------------------------------------------------------------------- Android
def android_gradle():
    out = ["Starting a Gradle Daemon (subsequent builds will be faster)",
           "", "> Configure project :app",
           "WARNING: The option setting 'android.enableJetifier=true' is deprecated.", ""]
    modules = ["core:model", "core:network", "core:database", "feature:checkout", "feature:catalog", "app"]
    for m in modules:
        for task in ["preBuild", "preReleaseBuild", "generateReleaseBuildConfig", "generateReleaseResValues",
                     "mergeReleaseResources", "processReleaseManifest", "compileReleaseKotlin",
                     "compileReleaseJavaWithJavac", "bundleLibRuntimeToJarRelease"]:
            state = rng.choice(["UP-TO-DATE", "UP-TO-DATE", "UP-TO-DATE", "", "NO-SOURCE", "FROM-CACHE"])
            if m == "app" and task == "compileReleaseKotlin":
                break
            out.append(f"> Task :{m}:{task}" + (f" {state}" if state else ""))
    out.append("> Task :app:compileReleaseKotlin FAILED")
    base = "file:///home/dev/AndroidStudioProjects/ShopApp/app/src/main/java/com/example/shop"
    errors = [("ui/checkout/CheckoutViewModel.kt", 58, 31, "Unresolved reference: applyVoucher"),
              ("ui/checkout/CheckoutScreen.kt", 112, 17,
               "Type mismatch: inferred type is String? but String was expected"),
              ("data/CartRepository.kt", 44, 9, "Suspend function 'refresh' should be called only from a coroutine "
                                                "or another suspend function")]
    warnings = [("ui/catalog/ProductCard.kt", 23, 5, "Parameter 'onLongClick' is never used"),
                ("ShopApplication.kt", 15, 13, "'getter for defaultDisplay: Display!' is deprecated. Deprecated in "
                                               "Java")]
    for f, l, c, msg in warnings:
        out.append(f"w: {base}/{f}:{l}:{c} {msg}")
    for f, l, c, msg in errors:
        out.append(f"e: {base}/{f}:{l}:{c} {msg}")
    out += ["", "FAILURE: Build failed with an exception.", "", "* What went wrong:",
            "Execution failed for task ':app:compileReleaseKotlin'.",
            "> A failure occurred while executing org.jetbrains.kotlin.compilerRunner.GradleCompilerRunnerWithWorkers"
            "$GradleKotlinCompilerWorkAction",
            "   > Compilation error. See log for more details", "", "* Try:",
            "> Run with --stacktrace option to get the stack trace.",
            "> Run with --info or --debug option to get more log output.",
            "> Run with --scan to get full insights.", "> Get more help at https://help.gradle.org.", "",
            "BUILD FAILED in 1m 47s", "61 actionable tasks: 14 executed, 9 from cache, 38 up-to-date", ""]
    write("android_gradle/assemble_release_failed.log", "\n".join(out),
          [(f"{base}/{f}", l, msg) for f, l, c, msg in errors])


# ----------------------------------------------------------------------------------------------------- Ansible
def ansible():
    hosts = [f"web-{i:02d}.prod.example.net" for i in range(1, 9)] + ["db-01.prod.example.net"]
    out = ["", "PLAY [Deploy the storefront] " + "*" * 82, ""]
    tasks = ["Gathering Facts", "common : Install base packages", "common : Configure timezone",
             "nginx : Template site configuration", "nginx : Enable site", "app : Create release directory",
             "app : Unpack release archive", "app : Install Python requirements", "app : Run database migrations",
             "app : Restart storefront service"]
    failed = {}
    for task in tasks:
        out.append(f"TASK [{task}] " + "*" * max(3, 100 - len(task)))
        for h in hosts:
            if h in failed:
                continue
            if task == "app : Install Python requirements" and h == "web-06.prod.example.net":
                msg = ("\"msg\": \"stderr: ERROR: Could not find a version that satisfies the requirement "
                       "psycopg2-binary==2.9.99\"")
                out.append(f"fatal: [{h}]: FAILED! => {{\"changed\": false, \"cmd\": [\"/srv/app/venv/bin/pip\", "
                           f"\"install\", \"-r\", \"/srv/app/releases/20240311/requirements.txt\"], {msg}}}")
                failed[h] = "ERROR: Could not find a version that satisfies the requirement psycopg2-binary==2.9.99"
                continue
            if task == "nginx : Template site configuration" and h == "db-01.prod.example.net":
                out.append(f"skipping: [{h}]")
                continue
            if task == "app : Run database migrations" and h != hosts[0]:
                out.append(f"skipping: [{h}]")
                continue
            state = "ok" if task.startswith(("Gathering", "common")) or rng.random() < 0.4 else "changed"
            out.append(f"{state}: [{h}]")
        out.append("")
    out.append("PLAY RECAP " + "*" * 100)
    for h in hosts:
        f = 1 if h in failed else 0
        out.append(f"{h:<26}: ok={rng.randint(5, 10):<4} changed={rng.randint(1, 6):<4} unreachable=0    "
                   f"failed={f:<4} skipped={rng.randint(0, 2):<4} rescued=0    ignored=0   ")
    out.append("")
    write("ansible/deploy_playbook.log", "\n".join(out), [("-", "-", m) for m in failed.values()])


# ------------------------------------------------------------------------------------------------ ANSI colours
def ansi_cleaner():
    esc = "\x1b"
    out = []
    for i in range(1, 120):
        svc = rng.choice(WORDS)
        level = rng.choice(["INFO", "INFO", "INFO", "WARN", "DEBUG"])
        colour = {"INFO": "32", "WARN": "33", "DEBUG": "90"}[level]
        out.append(f"{esc}[2m2024-03-11 09:{i // 60:02d}:{i % 60:02d}{esc}[0m {esc}[{colour}m{level:<5}{esc}[0m "
                   f"{esc}[1m{svc:<13}{esc}[0m worker {rng.randint(1, 8)} picked job {hexid(8)} "
                   f"({rng.randint(1, 400)} items)")
    out.append(f"{esc}[1;32m✔{esc}[0m all queues drained")
    write("ansi_cleaner/coloured_worker.log", "\n".join(out) + "\n")


# ----------------------------------------------------------------------------------------- test reports (XML)
def artifact_summary():
    suites = []
    facts = []
    for pkg in ["cart", "checkout", "pricing", "refunds", "search"]:
        cases = []
        fails = 0
        for i in range(rng.randint(12, 30)):
            name = f"Test{pkg.title()}{rng.choice(['Total', 'Rounding', 'Empty', 'Discount', 'Tax'])}{i}"
            t = f"{rng.randint(0, 900) / 1000:.3f}"
            if rng.random() < 0.08:
                fails += 1
                line = rng.randint(20, 300)
                want = rng.randint(1, 500)
                msg = f"total = {want + 10}, want {want}"
                cases.append(f'\t\t<testcase name="{name}" classname="example.com/shop/{pkg}" time="{t}">\n'
                             f'\t\t\t<failure message="Failed" type="">    {pkg}_test.go:{line}: {msg}</failure>\n'
                             '\t\t</testcase>')
                facts.append((f"{pkg}_test.go", line, msg))
            else:
                cases.append(f'\t\t<testcase name="{name}" classname="example.com/shop/{pkg}" time="{t}"></testcase>')
        suites.append(f'\t<testsuite tests="{len(cases)}" failures="{fails}" time="{rng.randint(10, 2000) / 1000:.3f}" '
                      f'name="example.com/shop/{pkg}" timestamp="2024-03-11T09:14:02Z">\n'
                      '\t\t<properties>\n\t\t\t<property name="go.version" value="go1.22.1"></property>\n'
                      '\t\t</properties>\n' + "\n".join(cases) + "\n\t</testsuite>")
    write("artifact_summary/go_junit_report.xml",
          '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n' + "\n".join(suites) + "\n</testsuites>\n", facts)


# ------------------------------------------------------------------------------------------------------ Bazel
def bazel():
    out = ["INFO: Invocation ID: 5b0c6f1e-8d2a-4f55-9a3e-1c7d2e4b9f60",
           "Loading: 0 packages loaded",
           "Analyzing: 48 targets (112 packages loaded, 3406 targets configured)",
           "INFO: Analyzed 48 targets (112 packages loaded, 3406 targets configured).",
           "INFO: Found 36 targets and 12 test targets..."]
    for i in range(1, 60):
        pkg = rng.choice(["//services/orders", "//services/billing", "//libs/money", "//libs/http"])
        out.append(f"[{i * 23:,} / 1,402] Compiling {pkg[2:]}/src/{rng.choice(WORDS)}_{i}.cc; "
                   f"{rng.randint(0, 9)}s linux-sandbox ... (8 actions, 7 running)")
    out += ["ERROR: /home/dev/monorepo/services/billing/BUILD.bazel:41:11: Compiling services/billing/src/invoice.cc "
            "failed: (Exit 1): gcc failed: error executing command (from target //services/billing:invoice) "
            "/usr/bin/gcc -U_FORTIFY_SOURCE -fstack-protector -Wall -Wunused-but-set-parameter "
            "-Wno-free-nonheap-object -fno-omit-frame-pointer '-std=c++17' -MD -MF "
            "bazel-out/k8-fastbuild/bin/services/billing/_objs/invoice/invoice.pic.d ... (remaining 21 arguments "
            "skipped)",
            "services/billing/src/invoice.cc:88:22: error: 'Money' was not declared in this scope",
            "   88 |   const auto total = Money::FromCents(cents);",
            "      |                      ^~~~~",
            "Target //services/billing:invoice_test failed to build",
            "Use --verbose_failures to see the command lines of failed build steps."]
    for t in ["//libs/money:money_test", "//libs/http:router_test", "//services/orders:orders_test",
              "//services/orders:refund_test", "//libs/http:client_test"]:
        out.append(f"{t:<52} PASSED in {rng.randint(1, 90) / 10}s")
    out += ["//services/orders:checkout_test                      FAILED in 3 out of 3 in 4.2s",
            "  /home/dev/.cache/bazel/_bazel_dev/8f1e2d/execroot/monorepo/bazel-out/k8-fastbuild/testlogs/services/"
            "orders/checkout_test/test.log",
            "//services/billing:invoice_test                      NO STATUS",
            "",
            "INFO: Elapsed time: 84.311s, Critical Path: 41.02s",
            "INFO: 1402 processes: 611 internal, 791 linux-sandbox.",
            "FAILED: Build did NOT complete successfully",
            "Executed 6 out of 7 tests: 5 tests pass, 1 fails locally and 1 was skipped.", ""]
    write("bazel/build_and_test.log", "\n".join(out),
          [("services/billing/src/invoice.cc", 88, "'Money' was not declared in this scope")])


# --------------------------------------------------------------------------------------------- cloud CLIs
def cloud_log():
    out = ["$ aws logs tail /ecs/orders-api --since 1h --region eu-west-1"]
    streams = [f"ecs/orders-api/{hexid(32)}" for _ in range(3)]
    tick = clock(9 * 3600 + 14 * 60)
    for i in range(400):
        h, m, s, ms = next(tick)
        st = rng.choice(streams)
        r = rng.random()
        if r < 0.08:
            msg = (f"[ERROR] {hexid(8)}-{hexid(4)} Task timed out after 30.03 seconds while calling "
                   f"https://inventory.internal/v2/stock/{rng.randint(1000, 9999)}")
        elif r < 0.2:
            msg = f"[WARN] retrying DynamoDB PutItem on table orders-prod (attempt {rng.randint(2, 4)})"
        else:
            msg = (f"[INFO] {rng.choice(['GET', 'POST', 'PUT'])} /v1/{rng.choice(WORDS)}/{rng.randint(1, 99999)} "
                   f"{rng.choice([200, 200, 200, 201, 204, 404])} {rng.randint(3, 800)}ms")
        out.append(f"2024-03-11T{h:02d}:{m:02d}:{s:02d}.{ms:03d}000+00:00 {st} {msg}")
    write("cloud_log/aws_logs_tail_ecs.log", "\n".join(out) + "\n")


def cloudformation():
    out = ["aws cloudformation describe-stack-events --stack-name orders-prod --output text", ""]
    tick = clock(10 * 3600, (800, 20000))
    resources = [("OrdersQueue", "AWS::SQS::Queue"), ("OrdersTable", "AWS::DynamoDB::Table"),
                 ("ApiRole", "AWS::IAM::Role"), ("ApiFunction", "AWS::Lambda::Function"),
                 ("ApiGateway", "AWS::ApiGateway::RestApi"), ("ApiDeployment", "AWS::ApiGateway::Deployment"),
                 ("AlarmTopic", "AWS::SNS::Topic"), ("ErrorAlarm", "AWS::CloudWatch::Alarm")]
    rows = []
    for logical, kind in resources:
        for status in ["CREATE_IN_PROGRESS", "CREATE_COMPLETE"]:
            h, m, s, ms = next(tick)
            reason = "Resource creation Initiated" if status == "CREATE_IN_PROGRESS" and rng.random() < 0.5 else "None"
            if logical == "ApiFunction" and status == "CREATE_COMPLETE":
                status = "CREATE_FAILED"
                reason = ("Resource handler returned message: \"Invalid request provided: The role defined for the "
                          "function cannot be assumed by Lambda. (Service: Lambda, Status Code: 400, Request ID: "
                          f"{hexid(8)}-{hexid(4)})\" (RequestToken: {hexid(8)}, HandlerErrorCode: InvalidRequest)")
            rows.append((f"2024-03-11T{h:02d}:{m:02d}:{s:02d}.{ms:03d}Z", logical, kind, status, reason))
        if logical == "ApiFunction":
            break
    for logical, kind in reversed(resources[:4]):
        h, m, s, ms = next(tick)
        rows.append((f"2024-03-11T{h:02d}:{m:02d}:{s:02d}.{ms:03d}Z", logical, kind, "DELETE_COMPLETE", "None"))
    h, m, s, ms = next(tick)
    rows.append((f"2024-03-11T{h:02d}:{m:02d}:{s:02d}.{ms:03d}Z", "orders-prod", "AWS::CloudFormation::Stack",
                 "ROLLBACK_COMPLETE", "None"))
    for ts, logical, kind, status, reason in reversed(rows):
        out.append(f"STACKEVENTS\t{hexid(8)}-{hexid(4)}-{hexid(4)}\t{logical}\tarn:aws:cloudformation:eu-west-1:"
                   f"123456789012:stack/orders-prod/{hexid(8)}\t{kind}\t{status}\t{reason}\t{ts}")
    write("cloudformation/stack_events_rollback.log", "\n".join(out) + "\n",
          [("-", "-", "The role defined for the function cannot be assumed by Lambda.")])


# ------------------------------------------------------------------------------------------------------ CI logs
def ci_log():
    out = []
    tick = clock(9 * 3600 + 20 * 60, (3, 400))

    def line(text):
        h, m, s, ms = next(tick)
        out.append(f"2024-03-11T{h:02d}:{m:02d}:{s:02d}.{ms:03d}{rng.randint(0, 9999):04d}Z {text}")

    line("##[group]Run actions/checkout@v4")
    line("with:")
    line("  repository: example/orders-service")
    line("  fetch-depth: 1")
    line("##[endgroup]")
    line("Syncing repository: example/orders-service")
    line("##[group]Getting Git version info")
    line("Working directory is '/home/runner/work/orders-service/orders-service'")
    line("[command]/usr/bin/git version")
    line("git version 2.43.0")
    line("##[endgroup]")
    line("##[group]Run npm ci")
    line("npm ci")
    line("shell: /usr/bin/bash -e {0}")
    line("##[endgroup]")
    for i in range(40):
        line(f"npm WARN deprecated {rng.choice(['inflight', 'glob', 'rimraf', 'har-validator'])}@"
             f"{rng.randint(1, 8)}.{rng.randint(0, 9)}.{rng.randint(0, 9)}: This module is not supported")
    line("added 1184 packages, and audited 1185 packages in 21s")
    line("##[group]Run npm test -- --ci")
    line("##[endgroup]")
    for i in range(60):
        line(f"PASS src/{rng.choice(WORDS)}/{rng.choice(WORDS)}.test.ts ({rng.randint(1, 9)}.{rng.randint(0, 9)} s)")
    line("FAIL src/billing/invoice.test.ts")
    line("  ● Invoice › applies the reduced tax band")
    line("    expect(received).toBe(expected) // Object.is equality")
    line("    Expected: 105")
    line("    Received: 120")
    line("      at Object.<anonymous> (src/billing/invoice.test.ts:42:27)")
    line("Tests:       1 failed, 312 passed, 313 total")
    line("##[error]Process completed with exit code 1.")
    line("Post job cleanup.")
    line("[command]/usr/bin/git version")
    line("Cleaning up orphan processes")
    write("ci_log/github_actions_npm.log", "\n".join(out) + "\n",
          [("src/billing/invoice.test.ts", 42, "Expected: 105"), ("-", "-", "Process completed with exit code 1.")])


# ------------------------------------------------------------------------------------------------- databases
def db_log():
    out = []
    tick = clock(9 * 3600 + 14 * 60, (20, 30000))
    pid = 1

    def log(level, text, p=None):
        h, m, s, ms = next(tick)
        out.append(f"2024-03-11 {h:02d}:{m:02d}:{s:02d}.{ms:03d} UTC [{p or pid}] {level}:  {text}")

    log("LOG", "starting PostgreSQL 15.6 (Debian 15.6-1.pgdg120+2) on x86_64-pc-linux-gnu, compiled by gcc (Debian "
               "12.2.0-14) 12.2.0, 64-bit")
    log("LOG", 'listening on IPv4 address "0.0.0.0", port 5432')
    log("LOG", "database system is ready to accept connections")
    facts = []
    for i in range(250):
        p = rng.randint(100, 9000)
        r = rng.random()
        if r < 0.5:
            log("LOG", f"checkpoint starting: time", 62)
            log("LOG", f"checkpoint complete: wrote {rng.randint(10, 4000)} buffers ({rng.randint(0, 20)}.{rng.randint(0, 9)}%); "
                       f"0 WAL file(s) added, 0 removed, {rng.randint(0, 3)} recycled; write={rng.randint(1, 200)}.{rng.randint(100, 999)} s, "
                       f"sync=0.0{rng.randint(10, 99)} s, total={rng.randint(1, 200)}.{rng.randint(100, 999)} s", 62)
        elif r < 0.8:
            log("LOG", f"duration: {rng.randint(1000, 9000)}.{rng.randint(100, 999)} ms  statement: SELECT o.id, o.total "
                       f"FROM orders o JOIN customers c ON c.id = o.customer_id WHERE c.region = 'eu-{rng.randint(1, 3)}' "
                       f"ORDER BY o.created_at DESC LIMIT 50", p)
        elif r < 0.9:
            key = rng.randint(10000, 99999)
            msg = f'duplicate key value violates unique constraint "orders_external_ref_key"'
            log("ERROR", msg, p)
            out.append(f"2024-03-11 {out[-1][11:23]} UTC [{p}] DETAIL:  Key (external_ref)=(SO-{key}) already exists.")
            out.append(f"2024-03-11 {out[-1][11:23]} UTC [{p}] STATEMENT:  INSERT INTO orders (external_ref, customer_id, "
                       f"total) VALUES ('SO-{key}', {rng.randint(1, 900)}, {rng.randint(100, 90000)})")
            facts.append(("-", "-", f"Key (external_ref)=(SO-{key}) already exists."))
        else:
            log("FATAL", f'password authentication failed for user "report_reader"', p)
            out.append(f"2024-03-11 {out[-1][11:23]} UTC [{p}] DETAIL:  Connection matched pg_hba.conf line 99: "
                       f'"host all all 0.0.0.0/0 scram-sha-256"')
    write("db_log/postgresql-15-main.log", "\n".join(out) + "\n", facts[:12])


# ------------------------------------------------------------------------------------------------------ dotnet
def dotnet():
    out = ["  Determining projects to restore...",
           "  All projects are up-to-date for restore."]
    root = "/home/dev/src/Contoso.Orders"
    projects = ["Contoso.Orders.Domain", "Contoso.Orders.Infrastructure", "Contoso.Orders.Api",
                "Contoso.Orders.Tests"]
    errors = [("Contoso.Orders.Api/Controllers/OrdersController.cs", 57, 28, "CS0246",
               "The type or namespace name 'RefundRequest' could not be found (are you missing a using directive or an "
               "assembly reference?)"),
              ("Contoso.Orders.Api/Program.cs", 31, 9, "CS1061",
               "'IServiceCollection' does not contain a definition for 'AddOrderHandlers' and no accessible extension "
               "method 'AddOrderHandlers' accepting a first argument of type 'IServiceCollection' could be found")]
    for i in range(20):
        f = rng.choice(["Contoso.Orders.Domain/Order.cs", "Contoso.Orders.Infrastructure/OrderRepository.cs",
                        "Contoso.Orders.Api/Startup.cs"])
        out.append(f"{root}/{f}({rng.randint(5, 200)},{rng.randint(5, 40)}): warning CS8618: Non-nullable property "
                   f"'{rng.choice(['Customer', 'Lines', 'Currency'])}' must contain a non-null value when exiting "
                   f"constructor. Consider declaring the property as nullable. [{root}/{f.split('/')[0]}/"
                   f"{f.split('/')[0]}.csproj]")
    out.append(f"  Contoso.Orders.Domain -> {root}/Contoso.Orders.Domain/bin/Debug/net8.0/Contoso.Orders.Domain.dll")
    out.append(f"  Contoso.Orders.Infrastructure -> {root}/Contoso.Orders.Infrastructure/bin/Debug/net8.0/"
               "Contoso.Orders.Infrastructure.dll")
    for f, l, c, code, msg in errors:
        out.append(f"{root}/{f}({l},{c}): error {code}: {msg} [{root}/Contoso.Orders.Api/Contoso.Orders.Api.csproj]")
    out += ["", "Build FAILED.", ""]
    out.append(f"    20 Warning(s)")
    out.append(f"    2 Error(s)")
    out += ["", "Time Elapsed 00:00:14.83", ""]
    write("dotnet/build_failed.log", "\n".join(out),
          [(f"{root}/{f}", l, msg) for f, l, c, code, msg in errors])


# -------------------------------------------------------------------------------------------------------- Helm
def helm():
    out = ['Release "orders" does not exist. Installing it now.',
           "coalesce.go:286: warning: cannot overwrite table with non table for orders.ingress.tls (map[])"]
    out += ["NAME: orders", "LAST DEPLOYED: Mon Mar 11 09:14:02 2024", "NAMESPACE: shop-prod", "STATUS: deployed",
            "REVISION: 1", "TEST SUITE: None", "NOTES:",
            "1. Get the application URL by running these commands:",
            '  export POD_NAME=$(kubectl get pods --namespace shop-prod -l "app.kubernetes.io/name=orders,'
            'app.kubernetes.io/instance=orders" -o jsonpath="{.items[0].metadata.name}")',
            '  export CONTAINER_PORT=$(kubectl get pod --namespace shop-prod $POD_NAME -o jsonpath='
            '"{.spec.containers[0].ports[0].containerPort}")',
            '  echo "Visit http://127.0.0.1:8080 to use your application"',
            "  kubectl --namespace shop-prod port-forward $POD_NAME 8080:$CONTAINER_PORT", ""]
    out += ["$ helm upgrade orders ./charts/orders --namespace shop-prod --values values-prod.yaml --wait",
            "Error: UPGRADE FAILED: template: orders/templates/deployment.yaml:48:28: executing "
            '"orders/templates/deployment.yaml" at <.Values.resources.limits.memory>: nil pointer evaluating '
            "interface {}.memory", ""]
    out.append("$ helm history orders --namespace shop-prod")
    out.append("REVISION\tUPDATED                 \tSTATUS    \tCHART       \tAPP VERSION\tDESCRIPTION     ")
    for r in range(1, 25):
        out.append(f"{r:<8}\tMon Mar {r % 28 + 1:2d} 09:14:02 2024\t{'superseded' if r < 24 else 'deployed'}\t"
                   f"orders-1.{r}.0\t2.{r}.0      \t{'Install complete' if r == 1 else 'Upgrade complete'}")
    write("helm/install_upgrade_history.log", "\n".join(out) + "\n",
          [("orders/templates/deployment.yaml", 48, "nil pointer evaluating interface {}.memory")])


# --------------------------------------------------------------------------------------------- kubectl, docker
def kubernetes_docker():
    out = ["$ kubectl get pods -n shop-prod -o wide",
           "NAME                              READY   STATUS             RESTARTS        AGE     IP            NODE"
           "                                  NOMINATED NODE   READINESS GATES"]
    for i in range(40):
        svc = rng.choice(WORDS)
        status, restarts = rng.choice([("Running", "0"), ("Running", "0"), ("Running", "1 (3h ago)"),
                                       ("CrashLoopBackOff", "17 (2m ago)"), ("Pending", "0")])
        out.append(f"{svc}-{hexid(10)}-{hexid(5):<10} {'1/1' if status == 'Running' else '0/1'}     {status:<18} "
                   f"{restarts:<15} {rng.randint(1, 30)}d     10.42.{rng.randint(0, 9)}.{rng.randint(2, 250):<5} "
                   f"ip-10-0-{rng.randint(1, 9)}-{rng.randint(10, 250)}.eu-west-1.compute.internal   <none>           <none>")
    out += ["", "$ kubectl describe pod payments-7c9f8d6b5d-x2kqp -n shop-prod", "Name:             payments-7c9f8d6b5d-x2kqp",
            "Namespace:        shop-prod", "Priority:         0", "Service Account:  payments",
            "Node:             ip-10-0-3-117.eu-west-1.compute.internal/10.0.3.117",
            "Start Time:       Mon, 11 Mar 2024 08:51:40 +0000", "Status:           Running", "Containers:",
            "  payments:", "    Image:          registry.example.com/shop/payments:2.14.1",
            "    State:          Waiting", "      Reason:       CrashLoopBackOff", "    Last State:     Terminated",
            "      Reason:       Error", "      Exit Code:    1", "    Ready:          False",
            "    Restart Count:  17", "Events:", "  Type     Reason     Age                  From     Message",
            "  ----     ------     ----                 ----     -------"]
    for i in range(12):
        out.append(f"  Warning  BackOff    {rng.randint(1, 59)}m (x{rng.randint(2, 300)} over 1h)  kubelet  Back-off "
                   "restarting failed container payments in pod payments-7c9f8d6b5d-x2kqp_shop-prod("
                   f"{hexid(8)}-{hexid(4)}-{hexid(4)}-{hexid(4)}-{hexid(12)})")
    out += ["", "$ docker build -t registry.example.com/shop/payments:2.14.2 .",
            "[+] Building 38.4s (11/14)                                                      docker:default"]
    steps = ["[internal] load build definition from Dockerfile", "[internal] load metadata for docker.io/library/"
             "python:3.12-slim", "[internal] load .dockerignore", "[1/8] FROM docker.io/library/python:3.12-slim@sha256:"
             + hexid(64), "[internal] load build context", "[2/8] WORKDIR /app", "[3/8] RUN apt-get update && "
             "apt-get install -y --no-install-recommends libpq5", "[4/8] COPY requirements.txt .",
             "[5/8] RUN pip install --no-cache-dir -r requirements.txt"]
    for i, s in enumerate(steps, 1):
        out.append(f" => {'CACHED ' if 4 <= i <= 7 else ''}{s:<70} {rng.randint(0, 200) / 10:.1f}s")
    out += [" => ERROR [6/8] RUN python -m compileall -q src                                    1.2s",
            "------",
            " > [6/8] RUN python -m compileall -q src:",
            "1.104 *** Error compiling 'src/payments/gateway.py'...",
            '1.104   File "src/payments/gateway.py", line 88',
            "1.104     except StripeError as exc",
            "1.104                              ^",
            "1.104 SyntaxError: expected ':'",
            "------",
            "Dockerfile:14",
            "--------------------",
            "  12 |     COPY src ./src",
            "  13 |     ",
            "  14 | >>> RUN python -m compileall -q src",
            "  15 |     USER app",
            "--------------------",
            'ERROR: failed to solve: process "/bin/sh -c python -m compileall -q src" did not complete successfully: '
            "exit code: 1", ""]
    write("kubernetes_docker/kubectl_and_docker_build.log", "\n".join(out),
          [("src/payments/gateway.py", 88, "SyntaxError: expected ':'")])


# --------------------------------------------------------------------------------------------------- Markdown
def markdown():
    out = ["# Orders service", "", "[![build](https://ci.example.com/orders/badge.svg)](https://ci.example.com/orders)",
           "", "<!-- generated sections below: do not edit by hand -->", "",
           "The orders service owns checkout, refunds and the invoice ledger.", ""]
    for section in ["Getting started", "Configuration", "Running the tests", "Deployment", "Troubleshooting"]:
        out += [f"## {section}", "", f"<!-- TODO: review the {section.lower()} notes -->", ""]
        for i in range(rng.randint(4, 9)):
            out.append(f"- {rng.choice(['Set', 'Check', 'Keep', 'Run', 'Read'])} the "
                       f"[{rng.choice(WORDS)} guide](docs/{rng.choice(WORDS)}.md) before changing "
                       f"`{rng.choice(WORDS)}.{rng.choice(['timeout', 'retries', 'batch_size'])}`.")
        out += ["", "```bash", f"make {section.split()[0].lower()} ENV=staging", "```", ""]
        out.append("| setting | default | meaning |")
        out.append("|---|---|---|")
        for i in range(rng.randint(3, 7)):
            out.append(f"| `{rng.choice(WORDS)}_{rng.choice(['url', 'pool', 'ttl'])}` | {rng.randint(1, 500)} | "
                       f"the {rng.choice(WORDS)} {rng.choice(['limit', 'window', 'size'])} |")
        out += ["", "![architecture](docs/img/architecture.png)", ""]
    write("markdown/README.md", "\n".join(out))


# ------------------------------------------------------------------------------------------------------- Maven
def maven():
    out = ["[INFO] Scanning for projects...", "[INFO] " + "-" * 72, "[INFO] Reactor Build Order:", "[INFO] "]
    modules = ["orders-parent", "orders-domain", "orders-persistence", "orders-api", "orders-it"]
    for m in modules:
        out.append(f"[INFO] {m:<60} [{'pom' if m == 'orders-parent' else 'jar'}]")
    for m in modules[:4]:
        out += ["[INFO] ", f"[INFO] {'-' * 20}< com.example.orders:{m} >{'-' * 20}",
                f"[INFO] Building {m} 3.2.0-SNAPSHOT", f"[INFO] {'-' * 30}[ jar ]{'-' * 30}",
                f"[INFO] --- maven-resources-plugin:3.3.1:resources (default-resources) @ {m} ---",
                "[INFO] Copying 4 resources from src/main/resources to target/classes",
                f"[INFO] --- maven-compiler-plugin:3.11.0:compile (default-compile) @ {m} ---",
                "[INFO] Changes detected - recompiling the module! :source",
                f"[INFO] Compiling {rng.randint(10, 90)} source files with javac [debug target 17] to target/classes",
                f"[INFO] --- maven-surefire-plugin:3.1.2:test (default-test) @ {m} ---", "[INFO] ",
                "[INFO] -------------------------------------------------------",
                "[INFO]  T E S T S", "[INFO] -------------------------------------------------------"]
        for i in range(rng.randint(4, 9)):
            cls = f"com.example.orders.{rng.choice(['OrderService', 'RefundPolicy', 'InvoiceMapper', 'CartTotals'])}Test"
            out.append(f"[INFO] Running {cls}")
            n = rng.randint(3, 30)
            if m == "orders-persistence" and i == 2:
                out.append(f"[ERROR] Tests run: {n}, Failures: 1, Errors: 0, Skipped: 0, Time elapsed: 1.482 s <<< "
                           f"FAILURE! -- in {cls}")
                out.append(f"[ERROR] {cls}.savesRefundLines -- Time elapsed: 0.211 s <<< FAILURE!")
                out.append("org.opentest4j.AssertionFailedError: expected: <3> but was: <2>")
                out.append("\tat org.junit.jupiter.api.AssertionFailureBuilder.build(AssertionFailureBuilder.java:151)")
                out.append(f"\tat {cls}.savesRefundLines(RefundRepositoryTest.java:74)")
                failing = cls
            else:
                out.append(f"[INFO] Tests run: {n}, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: "
                           f"{rng.randint(1, 4000) / 1000} s -- in {cls}")
        if m == "orders-persistence":
            out += ["[INFO] ", "[INFO] Results:", "[INFO] ", "[ERROR] Failures: ",
                    f"[ERROR]   RefundRepositoryTest.savesRefundLines:74 expected: <3> but was: <2>",
                    "[INFO] ", "[ERROR] Tests run: 41, Failures: 1, Errors: 0, Skipped: 0", "[INFO] "]
            break
    out += ["[INFO] " + "-" * 72, "[INFO] Reactor Summary for orders-parent 3.2.0-SNAPSHOT:", "[INFO] ",
            "[INFO] orders-parent ...................................... SUCCESS [  0.412 s]",
            "[INFO] orders-domain ...................................... SUCCESS [  6.870 s]",
            "[INFO] orders-persistence ................................. FAILURE [ 11.204 s]",
            "[INFO] orders-api ......................................... SKIPPED",
            "[INFO] orders-it .......................................... SKIPPED",
            "[INFO] " + "-" * 72, "[INFO] BUILD FAILURE", "[INFO] " + "-" * 72,
            "[INFO] Total time:  19.338 s", "[INFO] Finished at: 2024-03-11T09:14:02Z", "[INFO] " + "-" * 72,
            "[ERROR] Failed to execute goal org.apache.maven.plugins:maven-surefire-plugin:3.1.2:test (default-test) "
            "on project orders-persistence: There are test failures.",
            "[ERROR] ", "[ERROR] Please refer to /home/dev/orders/orders-persistence/target/surefire-reports for the "
                        "individual test results.",
            "[ERROR] -> [Help 1]", ""]
    write("maven/reactor_test_failure.log", "\n".join(out),
          [("RefundRepositoryTest", 74, "expected: <3> but was: <2>")])


# ------------------------------------------------------------------------------------------------------ NDJSON
def ndjson():
    # "go test -json ./...": one event per line.
    out = []
    tick = clock(9 * 3600 + 31 * 60, (1, 40))
    facts = []

    def event(action, pkg, test=None, output=None, elapsed=None):
        h, m, s, ms = next(tick)
        rec = {"Time": f"2024-03-11T{h:02d}:{m:02d}:{s:02d}.{ms:03d}{rng.randint(0, 999):03d}+01:00", "Action": action,
               "Package": pkg}
        if test:
            rec["Test"] = test
        if output is not None:
            rec["Output"] = output
        if elapsed is not None:
            rec["Elapsed"] = elapsed
        out.append(json.dumps(rec, separators=(",", ":")))

    for pkg_name in ["cart", "checkout", "pricing", "refunds"]:
        pkg = f"example.com/shop/internal/{pkg_name}"
        event("start", pkg)
        failed_pkg = False
        for i in range(rng.randint(8, 16)):
            test = f"Test{pkg_name.title()}{rng.choice(['Total', 'Rounding', 'Empty', 'Discount'])}{i}"
            event("run", pkg, test)
            event("output", pkg, test, f"=== RUN   {test}\n")
            el = round(rng.uniform(0, 0.3), 2)
            if pkg_name == "pricing" and i in (3, 7):
                line = 40 + i * 11
                msg = f"price = {i * 100 + 7}, want {i * 100}"
                event("output", pkg, test, f"    {pkg_name}_test.go:{line}: {msg}\n")
                event("output", pkg, test, f"--- FAIL: {test} ({el:.2f}s)\n")
                event("fail", pkg, test, elapsed=el)
                # The stream is summarised per package: a failed test keeps its name, not its output.
                facts.append(("-", "-", test))
                failed_pkg = True
            else:
                event("output", pkg, test, f"--- PASS: {test} ({el:.2f}s)\n")
                event("pass", pkg, test, elapsed=el)
        if failed_pkg:
            event("output", pkg, None, "FAIL\n")
            event("output", pkg, None, f"FAIL\t{pkg}\t0.412s\n")
            event("fail", pkg, elapsed=0.412)
        else:
            event("output", pkg, None, "PASS\n")
            event("output", pkg, None, f"ok  \t{pkg}\t0.{rng.randint(100, 999)}s\n")
            event("pass", pkg, elapsed=0.2)
    write("ndjson/go_test_json.jsonl", "\n".join(out) + "\n", facts)


# ------------------------------------------------------------------------------------------ Node tool output
def nodejs():
    out = ["> storefront@4.2.0 build", "> tsc -p tsconfig.build.json && jest --ci", ""]
    errors = [("src/checkout/summary.ts", 31, 14, "TS2345",
               "Argument of type 'string | undefined' is not assignable to parameter of type 'string'."),
              ("src/catalog/filters.ts", 77, 5, "TS2322", "Type 'number' is not assignable to type 'Filter'."),
              ("src/api/client.ts", 12, 27, "TS2307",
               "Cannot find module '@example/http-retry' or its corresponding type declarations.")]
    for f, l, c, code, msg in errors:
        out += [f"{f}:{l}:{c} - error {code}: {msg}", "",
                f"{l} {'    ' * rng.randint(1, 3)}const value = compute(input);", f"{' ' * (len(str(l)) + c)}~~~~~", ""]
    out += [f"Found {len(errors)} errors in {len(errors)} files.", "", "Errors  Files"]
    for f, l, c, code, msg in errors:
        out.append(f"     1  {f}:{l}")
    out.append("")
    write("nodejs/tsc_build_errors.log", "\n".join(out), [(f, l, msg) for f, l, c, code, msg in errors])


def noise_filter():
    out = "Fetching the nightly catalogue snapshots\n"
    for shard in range(1, 7):
        out += ("  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current\n"
                "                                 Dload  Upload   Total   Spent    Left  Speed\n")
        total = rng.randint(200, 900)
        for pct in range(0, 101, 3):
            got = total * pct // 100
            out += (f"\r{pct:3d}  {total}M  {pct:3d}  {got:4d}M    0     0  {rng.randint(20, 60)}.{rng.randint(0, 9)}M      0  "
                    f"0:00:{total // 40:02d}  0:00:{pct * total // 4000:02d}  0:00:{(100 - pct) * total // 4000:02d} "
                    f"{rng.randint(20, 60)}.{rng.randint(0, 9)}M")
        out += "\n"
    out += "All snapshots fetched.\n"
    write("noise_filter/curl_progress.log", out)


# -------------------------------------------------------------------------------------------- PHP and Rails
def php_ruby():
    out = []
    for i in range(30):
        h, m = 9 + i // 60, i % 60
        out.append(f'Started GET "/orders/{rng.randint(1000, 9999)}" for 10.0.{rng.randint(0, 9)}.{rng.randint(2, 250)} '
                   f"at 2024-03-11 {h:02d}:{m:02d}:14 +0000")
        out.append("Processing by OrdersController#show as HTML")
        out.append(f'  Parameters: {{"id"=>"{rng.randint(1000, 9999)}"}}')
        out.append(f"  Order Load ({rng.randint(1, 9)}.{rng.randint(0, 9)}ms)  SELECT \"orders\".* FROM \"orders\" WHERE "
                   f"\"orders\".\"id\" = $1 LIMIT $2  [[\"id\", {rng.randint(1000, 9999)}], [\"LIMIT\", 1]]")
        if i == 17:
            out += ["Completed 500 Internal Server Error in 41ms (ActiveRecord: 3.1ms | Allocations: 9120)", "",
                    "", "NoMethodError (undefined method `total_cents' for nil:NilClass):", "",
                    "app/models/invoice.rb:42:in `amount_due'",
                    "app/controllers/orders_controller.rb:18:in `show'",
                    "actionpack (7.1.3) lib/action_controller/metal/basic_implicit_render.rb:6:in `send_action'",
                    "actionpack (7.1.3) lib/abstract_controller/base.rb:224:in `process_action'",
                    "actionpack (7.1.3) lib/action_controller/metal/rendering.rb:165:in `process_action'", ""]
        else:
            out.append(f"  Rendered orders/show.html.erb within layouts/application (Duration: {rng.randint(2, 40)}.{rng.randint(0, 9)}ms "
                       f"| Allocations: {rng.randint(900, 9000)})")
            out.append(f"Completed 200 OK in {rng.randint(5, 90)}ms (Views: {rng.randint(2, 40)}.{rng.randint(0, 9)}ms | "
                       f"ActiveRecord: {rng.randint(1, 9)}.{rng.randint(0, 9)}ms | Allocations: {rng.randint(2000, 20000)})")
            out.append("")
    out += ["PHP Fatal error:  Uncaught TypeError: App\\Billing\\TaxCalculator::rateFor(): Argument #1 ($band) must be "
            "of type string, null given, called in /var/www/shop/src/Billing/InvoiceService.php on line 61 and defined "
            "in /var/www/shop/src/Billing/TaxCalculator.php:23",
            "Stack trace:",
            "#0 /var/www/shop/src/Billing/InvoiceService.php(61): App\\Billing\\TaxCalculator->rateFor(NULL)",
            "#1 /var/www/shop/src/Http/Controllers/InvoiceController.php(34): App\\Billing\\InvoiceService->total(Object"
            "(App\\Billing\\Invoice))",
            "#2 /var/www/shop/vendor/laravel/framework/src/Illuminate/Routing/Controller.php(54): App\\Http\\Controllers"
            "\\InvoiceController->show('4471')",
            "#3 {main}",
            "  thrown in /var/www/shop/src/Billing/TaxCalculator.php on line 23", ""]
    write("php_ruby/rails_and_php_errors.log", "\n".join(out),
          [("app/models/invoice.rb", 42, "undefined method `total_cents' for nil:NilClass"),
           ("/var/www/shop/src/Billing/TaxCalculator.php", 23, "must be of type string, null given")])


# --------------------------------------------------------------------------------------------------- protoc
def protobuf():
    out = []
    files = ["api/orders/v1/orders.proto", "api/orders/v1/refunds.proto", "api/billing/v1/invoice.proto"]
    errors = [("api/orders/v1/orders.proto", 48, 3, '"Money" is not defined.'),
              ("api/orders/v1/refunds.proto", 12, 1, 'Import "api/common/v1/money.proto" was not found or had errors.'),
              ("api/billing/v1/invoice.proto", 77, 14, 'Field number 4 has already been used in "billing.v1.Invoice" '
                                                       'by field "currency".')]
    for i in range(15):
        out.append(f"{rng.choice(files)}:{rng.randint(1, 200)}:1: warning: Import "
                   f"{rng.choice(['google/protobuf/empty.proto', 'google/protobuf/timestamp.proto'])} is unused.")
    for f, l, c, msg in errors:
        out.append(f"{f}:{l}:{c}: {msg}")
    write("protobuf/protoc_errors.txt", "\n".join(out) + "\n", [(f, l, msg) for f, l, c, msg in errors])


# ------------------------------------------------------------------------------------------------------ Pulumi
def pulumi():
    out = ["Previewing update (prod)", "", "View in Browser (Ctrl+O): https://app.pulumi.com/example/orders/prod/"
           "previews/5b0c6f1e-8d2a-4f55-9a3e-1c7d2e4b9f60", "",
           "     Type                                 Name                    Plan       Info",
           "     pulumi:pulumi:Stack                  orders-prod"]
    for i in range(30):
        kind = rng.choice(["aws:s3:Bucket", "aws:lambda:Function", "aws:iam:Role", "aws:sqs:Queue",
                           "aws:dynamodb:Table", "aws:cloudwatch:MetricAlarm"])
        out.append(f" {rng.choice(['+ ', '~ ', '  '])}  ├─ {kind:<34} {rng.choice(WORDS)}-{i:<14} "
                   f"{rng.choice(['create', 'update', ''])}")
    out += ["", "Resources:", "    + 9 to create", "    ~ 7 to update", "    16 changes. 14 unchanged", "",
            "Updating (prod)", ""]
    out += ["     Type                                 Name                    Status                  Info",
            "     pulumi:pulumi:Stack                  orders-prod             **failed**              1 error",
            " +   ├─ aws:lambda:Function               refunds-worker          **creating failed**     1 error",
            "", "Diagnostics:", "  aws:lambda:Function (refunds-worker):",
            "    error: 1 error occurred:",
            "    \t* creating Lambda Function (refunds-worker-3f9a1c2): operation error Lambda: CreateFunction, "
            "https response error StatusCode: 400, RequestID: 9b4e2c1d-0f3a-4e5b-8c7d-6a5b4c3d2e1f, "
            "InvalidParameterValueException: The runtime parameter of nodejs14.x is no longer supported",
            "", "  pulumi:pulumi:Stack (orders-prod):", "    error: update failed", "",
            "Resources:", "    + 8 created", "    ~ 7 updated", "    1 failed", "    15 changes. 14 unchanged", "",
            "Duration: 48s", ""]
    write("pulumi/up_failed.log", "\n".join(out),
          [("-", "-", "The runtime parameter of nodejs14.x is no longer supported")])


# ------------------------------------------------------------------------------------------------------ pytest
def pytest():
    out = ["============================= test session starts ==============================",
           "platform linux -- Python 3.12.2, pytest-8.1.1, pluggy-1.4.0",
           "rootdir: /home/dev/projects/catalog_sync", "configfile: pyproject.toml",
           "plugins: cov-4.1.0, xdist-3.5.0", "collected 186 items", ""]
    mods = ["tests/test_feed.py", "tests/test_prices.py", "tests/test_sync.py", "tests/api/test_routes.py",
            "tests/api/test_auth.py"]
    results = {}
    for m in mods:
        marks = "".join(rng.choice("....................FsE") for _ in range(rng.randint(25, 50)))
        results[m] = marks
        pct = 0
    total = sum(len(v) for v in results.values())
    done = 0
    for m, marks in results.items():
        done += len(marks)
        out.append(f"{m} {marks:<60} [{done * 100 // total:3d}%]")
    out += ["", "==================================== ERRORS ===================================="]
    facts = []
    out += ["_______________________ ERROR at setup of test_refresh_token _______________________", "",
            "    @pytest.fixture", "    def client(db):", ">       return make_client(db, url=settings.API_URL)",
            "E       AttributeError: module 'catalog.settings' has no attribute 'API_URL'", "",
            "tests/api/conftest.py:14: AttributeError"]
    facts.append(("tests/api/conftest.py", 14, "AttributeError: module 'catalog.settings' has no attribute 'API_URL'"))
    out += ["=================================== FAILURES ==================================="]
    for i, (m, marks) in enumerate(results.items()):
        for j, mark in enumerate(marks):
            if mark != "F":
                continue
            name = f"test_{rng.choice(WORDS)}_{j}"
            line = 10 + j * 7
            exp = rng.randint(1, 500)
            out += [f"{'_' * 20} {name} {'_' * 20}", "", f"    def {name}():",
                    f"        result = compute_{rng.choice(WORDS)}({j})", f">       assert result == {exp}",
                    f"E       assert {exp + 3} == {exp}", "", f"{m}:{line}: AssertionError"]
            facts.append((m, line, f"assert {exp + 3} == {exp}"))
    out += ["=========================== short test summary info ============================"]
    fails = sum(v.count("F") for v in results.values())
    errs = sum(v.count("E") for v in results.values())
    skips = sum(v.count("s") for v in results.values())
    out.append(f"FAILED tests/test_feed.py::test_placeholder - assert 4 == 1")
    out.append(f"ERROR tests/api/test_auth.py::test_refresh_token - AttributeError: module 'catalog.settings' has no "
               "attribute 'API_URL'")
    out.append(f"====== {fails} failed, {total - fails - errs - skips} passed, {skips} skipped, {errs} errors in 7.42s ======")
    write("pytest/session_failures.txt", "\n".join(out) + "\n", facts)


# -------------------------------------------------------------------------------------------------- Privacy
def privacy():
    out = ["$ env | sort", "AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE",
           "AWS_DEFAULT_REGION=eu-west-1",
           "aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
           "DATABASE_URL=postgres://orders_app:s3cr3t-Pa55@db-01.prod.example.net:5432/orders",
           "GITHUB_TOKEN=ghp_" + "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0123456789") for _ in range(36)),
           "HOME=/home/deploy", "LANG=C.UTF-8", "PATH=/usr/local/bin:/usr/bin:/bin",
           "REDIS_URL=redis://default:hunter2@cache-01.prod.example.net:6379/0", ""]
    for i in range(40):
        out.append(f"curl -s -H 'Authorization: Bearer {hexid(40)}' https://api.example.com/v2/orders?page={i}")
    write("privacy/deploy_environment.log", "\n".join(out) + "\n")


# -------------------------------------------------------------------------------------------- shell session
def shell_session():
    out = ["Last login: Mon Mar 11 08:58:12 2024 from 10.0.4.17", "deploy@web-03:~$ cd /srv/app/current",
           "deploy@web-03:/srv/app/current$ git pull --ff-only", "Updating 3f9a1c2..8b7d6e5", "Fast-forward",
           " app/models/invoice.rb | 4 ++--", " 1 file changed, 2 insertions(+), 2 deletions(-)",
           "deploy@web-03:/srv/app/current$ systemctl status storefront --no-pager",
           "● storefront.service - Storefront web application",
           "     Loaded: loaded (/etc/systemd/system/storefront.service; enabled; preset: enabled)",
           "     Active: active (running) since Mon 2024-03-11 08:59:40 UTC; 14min ago",
           "   Main PID: 48213 (puma)", "      Tasks: 31 (limit: 9401)", "     Memory: 612.4M", ""]
    for i in range(30):
        out.append(f"deploy@web-03:/srv/app/current$ tail -n 1 log/production.log")
        out.append(f"I, [2024-03-11T09:{14 + i // 10:02d}:{i % 60:02d}.{rng.randint(100000, 999999)} #48213]  INFO -- : "
                   f"[{hexid(8)}-{hexid(4)}] Completed 200 OK in {rng.randint(5, 90)}ms")
    out += ["deploy@web-03:/srv/app/current$ df -h /srv", "Filesystem      Size  Used Avail Use% Mounted on",
            "/dev/nvme1n1     99G   71G   24G  75% /srv", "deploy@web-03:/srv/app/current$ exit", "logout",
            "Connection to web-03 closed.", ""]
    write("shell_session/ssh_deploy_session.txt", "\n".join(out))


# ------------------------------------------------------------------------------------------------ Spring Boot
def spring_boot():
    out = ["", "  .   ____          _            __ _ _", " /\\\\ / ___'_ __ _ _(_)_ __  __ _ \\ \\ \\ \\",
           "( ( )\\___ | '_ | '_| | '_ \\/ _` | \\ \\ \\ \\", " \\\\/  ___)| |_)| | | | | || (_| |  ) ) ) )",
           "  '  |____| .__|_| |_|_| |_\\__, | / / / /", " =========|_|==============|___/=/_/_/_/", "",
           " :: Spring Boot ::                (v3.2.3)", ""]
    tick = clock(9 * 3600 + 14 * 60, (1, 400))

    def log(level, logger, msg, thread="main"):
        h, m, s, ms = next(tick)
        out.append(f"2024-03-11T{h:02d}:{m:02d}:{s:02d}.{ms:03d}Z {level:>5} 1 --- [orders-api] [{thread:>15}] "
                   f"{logger:<40} : {msg}")

    log("INFO", "c.e.orders.OrdersApplication", "Starting OrdersApplication v3.2.0 using Java 17.0.10 with PID 1")
    log("INFO", "c.e.orders.OrdersApplication", 'The following 1 profile is active: "prod"')
    log("INFO", ".s.d.r.c.RepositoryConfigurationDelegate", "Bootstrapping Spring Data JPA repositories in DEFAULT mode.")
    log("INFO", "o.s.b.w.embedded.tomcat.TomcatWebServer", "Tomcat initialized with port 8080 (http)")
    log("INFO", "com.zaxxer.hikari.HikariDataSource", "HikariPool-1 - Starting...")
    for i in range(20):
        log("INFO", "o.hibernate.orm.deprecation", f"HHH90000025: {rng.choice(['PostgreSQLDialect', 'H2Dialect'])} does "
                                                   "not need to be specified explicitly")
    log("WARN", "ConfigServletWebServerApplicationContext",
        "Exception encountered during context initialization - cancelling refresh attempt: "
        "org.springframework.beans.factory.UnsatisfiedDependencyException: Error creating bean with name "
        "'refundController': Unsatisfied dependency expressed through constructor parameter 0: No qualifying bean of "
        "type 'com.example.orders.refund.RefundGateway' available")
    log("INFO", "com.zaxxer.hikari.HikariDataSource", "HikariPool-1 - Shutdown completed.")
    out += ["", "***************************", "APPLICATION FAILED TO START", "***************************", "",
            "Description:", "",
            "Parameter 0 of constructor in com.example.orders.refund.RefundController required a bean of type "
            "'com.example.orders.refund.RefundGateway' that could not be found.", "", "", "Action:", "",
            "Consider defining a bean of type 'com.example.orders.refund.RefundGateway' in your configuration.", ""]
    write("spring_boot/startup_failed.log", "\n".join(out),
          [("-", "-", "No qualifying bean of type 'com.example.orders.refund.RefundGateway' available")])


# ----------------------------------------------------------------------------------------------------- syslog
def syslog():
    out = []
    tick = clock(6 * 3600 + 25 * 60, (10, 20000))
    facts = []
    for i in range(900):
        h, m, s, ms = next(tick)
        ts = f"Mar 11 {h:02d}:{m:02d}:{s:02d}"
        r = rng.random()
        if r < 0.3:
            out.append(f"{ts} ip-10-0-3-117 CRON[{rng.randint(1000, 90000)}]: (root) CMD (command -v debian-sa1 > /dev/null && "
                       "debian-sa1 1 1)")
        elif r < 0.55:
            out.append(f"{ts} ip-10-0-3-117 sshd[{rng.randint(1000, 90000)}]: Accepted publickey for deploy from "
                       f"10.0.4.{rng.randint(2, 250)} port {rng.randint(30000, 65000)} ssh2: ED25519 SHA256:{hexid(20)}")
        elif r < 0.75:
            out.append(f"{ts} ip-10-0-3-117 systemd[1]: Started session-{rng.randint(100, 999)}.scope - Session "
                       f"{rng.randint(100, 999)} of User deploy.")
        elif r < 0.95:
            out.append(f"{ts} ip-10-0-3-117 kernel: [UFW BLOCK] IN=eth0 OUT= MAC={hexid(12)} SRC=203.0.113.{rng.randint(2, 250)} "
                       f"DST=10.0.3.117 LEN=40 TOS=0x00 PREC=0x00 TTL=241 ID={rng.randint(1000, 60000)} PROTO=TCP "
                       f"SPT={rng.randint(1000, 60000)} DPT={rng.choice([22, 23, 3389, 5432])} WINDOW=1024 RES=0x00 SYN URGP=0")
        else:
            msg = f"Out of memory: Killed process {rng.randint(1000, 90000)} (puma) total-vm:{rng.randint(1, 9)}000000kB"
            out.append(f"{ts} ip-10-0-3-117 kernel: {msg}")
            facts.append(("-", "-", msg))
    write("syslog/syslog.1.gz", "\n".join(out) + "\n", facts[:10], binary_gzip=True)


# -------------------------------------------------------------------------------------------------- Terraform
def terraform():
    out = ["Terraform used the selected providers to generate the following execution plan. Resource actions are "
           "indicated with the", "following symbols:", "  + create", "  ~ update in-place", "-/+ destroy and then "
           "create replacement", "", "Terraform will perform the following actions:", ""]
    for i in range(14):
        name = f"{rng.choice(WORDS)}_{i}"
        out += [f"  # aws_s3_bucket.{name} will be created", f'  + resource "aws_s3_bucket" "{name}" {{',
                "      + acceleration_status         = (known after apply)", "      + arn                         = "
                "(known after apply)", f'      + bucket                      = "example-{name.replace("_", "-")}"',
                "      + force_destroy               = false", "      + id                          = "
                "(known after apply)", "      + tags                        = {", '          + "Owner" = "platform"',
                "        }", "    }", ""]
    out += ["Plan: 14 to add, 0 to change, 0 to destroy.", "", "aws_s3_bucket.orders_0: Creating...",
            "aws_s3_bucket.orders_0: Creation complete after 2s [id=example-orders-0]", "",
            "Error: creating S3 Bucket (example-billing-3): BucketAlreadyExists: The requested bucket name is not "
            "available.", "", "  with aws_s3_bucket.billing_3,", "  on buckets.tf line 12, in resource "
            '"aws_s3_bucket" "billing_3":', '  12: resource "aws_s3_bucket" "billing_3" {', ""]
    write("terraform/plan_apply_error.log", "\n".join(out),
          [("buckets.tf", 12, "BucketAlreadyExists: The requested bucket name is not available.")])


# --------------------------------------------------------------------------------------------- TOML and INI
def toml_ini():
    out = ['[package]', 'name = "orders-worker"', 'version = "0.9.4"', 'edition = "2021"',
           'authors = ["Platform Team <platform@example.com>"]', 'license = "Apache-2.0"', "", "[features]",
           'default = ["postgres", "metrics"]', 'postgres = ["dep:sqlx"]', 'metrics = ["dep:prometheus"]', "",
           "[dependencies]"]
    for name in ["tokio", "serde", "serde_json", "tracing", "tracing-subscriber", "anyhow", "thiserror", "clap",
                 "reqwest", "uuid", "chrono", "futures", "bytes", "hyper", "tower", "axum"]:
        out.append(f'{name} = {{ version = "{rng.randint(0, 2)}.{rng.randint(0, 40)}", features = ["full"] }}')
    out += ['sqlx = { version = "0.7", optional = true, features = ["runtime-tokio", "postgres"] }',
            'prometheus = { version = "0.13", optional = true }', "", "[dev-dependencies]", 'proptest = "1.4"',
            'wiremock = "0.6"', "", "[profile.release]", "lto = true", "codegen-units = 1", 'panic = "abort"', ""]
    for i in range(20):
        out += ["[[bin]]", f'name = "{rng.choice(WORDS)}-{i}"', f'path = "src/bin/{rng.choice(WORDS)}_{i}.rs"', ""]
    write("toml_ini/Cargo.toml", "\n".join(out))


# ---------------------------------------------------------------------------------------------- Unity, Unreal
def unity_unreal():
    out = ["[Licensing::Module] Trying to connect to existing licensing client channel...",
           "Built from '2022.3/staging' branch; Version is '2022.3.20f1 (61c2feb0970d) revision 6406910'; Using "
           "compiler version '192829333'; Build Type 'Release'",
           "COMMAND LINE ARGUMENTS:", "/opt/unity/Editor/Unity", "-batchmode", "-quit", "-projectPath",
           "/home/dev/games/Harbour", "-buildTarget", "StandaloneLinux64", "-executeMethod", "Build.PerformBuild",
           "Successfully changed project path to: /home/dev/games/Harbour", "Refreshing native plugins compatible "
           "for Editor in 2.41 ms, found 3 plugins."]
    for i in range(40):
        out.append(f"Start importing Assets/Art/Props/{rng.choice(['crate', 'barrel', 'rope', 'net'])}_{i:02d}.fbx using "
                   f"Guid({hexid(32)}) Importer(-1,00000000000000000000000000000000)  -> (artifact id: '{hexid(32)}') in "
                   f"{rng.randint(1, 900) / 1000} seconds")
    errors = [("Assets/Scripts/Dock/CraneController.cs", 48, 21,
               "error CS0103: The name 'liftSpeed' does not exist in the current context"),
              ("Assets/Scripts/UI/HudPresenter.cs", 17, 7,
               "error CS0246: The type or namespace name 'TMPro' could not be found (are you missing a using directive "
               "or an assembly reference?)")]
    for f, l, c, msg in errors:
        out.append(f"{f}({l},{c}): {msg}")
    out += ["Scripts have compiler errors.",
            "(Filename: ./Runtime/Utilities/Argv.cpp Line: 376)", "",
            "Aborting batchmode due to failure:", "Scripts have compiler errors.", "",
            "Exiting without the bug reporter. Application will terminate with return code 1", ""]
    write("unity_unreal/unity_batch_build.log", "\n".join(out), [(f, l, msg.split(": ", 1)[1]) for f, l, c, msg in errors])


# ---------------------------------------------------------------------------------------------------- web logs
def web_log():
    out = []
    tick = clock(9 * 3600, (5, 4000))
    agents = ['"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36"',
              '"Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) '
              'Version/17.3 Mobile/15E148 Safari/604.1"', '"curl/8.5.0"', '"kube-probe/1.29"']
    for i in range(700):
        h, m, s, ms = next(tick)
        path = rng.choice(["/", "/healthz", f"/api/v1/orders/{rng.randint(1000, 99999)}", "/static/app.js",
                           f"/api/v1/{rng.choice(WORDS)}?page={rng.randint(1, 20)}", "/favicon.ico"])
        status = rng.choice([200] * 12 + [304, 404, 499, 502])
        out.append(f"10.0.{rng.randint(0, 9)}.{rng.randint(2, 250)} - - [11/Mar/2024:{h:02d}:{m:02d}:{s:02d} +0000] "
                   f'"{rng.choice(["GET"] * 5 + ["POST"])} {path} HTTP/1.1" {status} {rng.randint(0, 90000)} '
                   f'"-" {rng.choice(agents)}')
    write("web_log/nginx_access.log", "\n".join(out) + "\n")


# ------------------------------------------------------------------------------------------------------ Xcode
def xcode_log():
    root = "/Users/dev/Projects/Harbour"
    out = ["Command line invocation:",
           "    /Applications/Xcode.app/Contents/Developer/usr/bin/xcodebuild -workspace Harbour.xcworkspace "
           "-scheme Harbour -configuration Debug -destination platform=iOS Simulator,name=iPhone 15 build", "",
           "User defaults from command line:", "    IDEPackageSupportUseBuiltinSCM = YES", "",
           "Prepare packages", "", "ComputeTargetDependencyGraph", "note: Building targets in dependency order", ""]
    for f in ["DockView", "CraneModel", "ShipList", "Tides", "HarbourApp", "Settings", "Weather", "Cargo"]:
        out += [f"CompileSwift normal arm64 {root}/Harbour/{f}.swift (in target 'Harbour' from project 'Harbour')",
                f"    cd {root}",
                f"    /Applications/Xcode.app/Contents/Developer/Toolchains/XcodeDefault.xctoolchain/usr/bin/swift-frontend "
                f"-frontend -c -primary-file {root}/Harbour/{f}.swift -emit-module-path {root}/DerivedData/{f}.swiftmodule", ""]
    errors = [(f"{root}/Harbour/CraneModel.swift", 42, 17, "cannot find 'liftSpeed' in scope"),
              (f"{root}/Harbour/Tides.swift", 88, 9, "value of type 'TideTable' has no member 'nextHigh'")]
    for f, l, c, msg in errors:
        out += [f"{f}:{l}:{c}: error: {msg}", "        let speed = liftSpeed * factor", "                ^~~~~~~~~", ""]
    out.append(f"{root}/Harbour/ShipList.swift:12:9: warning: variable 'count' was never mutated; consider changing to 'let' constant")
    out += ["", "** BUILD FAILED **", "", "", "The following build commands failed:",
            f"\tCompileSwift normal arm64 {root}/Harbour/CraneModel.swift (in target 'Harbour' from project 'Harbour')",
            f"\tCompileSwift normal arm64 {root}/Harbour/Tides.swift (in target 'Harbour' from project 'Harbour')",
            "(2 failures)", ""]
    write("xcode_log/xcodebuild_failed.log", "\n".join(out), [(f, l, msg) for f, l, c, msg in errors])


# ------------------------------------------------------------------------------------------------- webpack
def webpack_vite():
    out = ["> storefront@4.2.0 build", "> vue-tsc --noEmit && vite build", "",
           "vite v5.1.4 building for production...", "transforming...", "✓ 1284 modules transformed.",
           "rendering chunks...", "computing gzip size..."]
    for i in range(40):
        kind = rng.choice(["js", "js", "css"])
        size = rng.randint(1, 600)
        out.append(f"dist/assets/{rng.choice(WORDS)}-{hexid(8)}.{kind:<4}{size:>10}.{rng.randint(10, 99)} kB │ gzip: "
                   f"{size // 3:>7}.{rng.randint(10, 99)} kB")
    out += ["", "(!) Some chunks are larger than 500 kB after minification. Consider:",
            "- Using dynamic import() to code-split the application",
            "- Use build.rollupOptions.output.manualChunks to improve chunking: "
            "https://rollupjs.org/configuration-options/#output-manualchunks",
            "✓ built in 14.21s", "", "> storefront@4.2.0 build:admin", "> vite build --config vite.admin.config.ts", "",
            "vite v5.1.4 building for production...", "transforming...",
            "✓ 212 modules transformed.",
            "x Build failed in 2.04s",
            "error during build:",
            "[vite:esbuild] Transform failed with 1 error:",
            "/home/dev/storefront/admin/src/views/Orders.vue:77:12: ERROR: Expected \",\" but found \"}\"",
            "file: /home/dev/storefront/admin/src/views/Orders.vue:77:12",
            "    at failureErrorWithLog (/home/dev/storefront/node_modules/esbuild/lib/main.js:1651:15)",
            "    at /home/dev/storefront/node_modules/esbuild/lib/main.js:849:29", ""]
    write("webpack_vite/vite_build.log", "\n".join(out),
          [("/home/dev/storefront/admin/src/views/Orders.vue", 77, "Expected \",\" but found \"}\"")])


# ------------------------------------------------------------------------------------------------ HTML report
def xml_html():
    rows = []
    for i in range(120):
        cov = rng.randint(40, 100)
        rows.append(f'      <tr class="{"low" if cov < 60 else "high"}">\n'
                    f'        <td class="name"><a href="src/{rng.choice(WORDS)}_{i}.py.html">src/{rng.choice(WORDS)}_{i}.py</a></td>\n'
                    f'        <td>{rng.randint(10, 400)}</td>\n        <td>{rng.randint(0, 60)}</td>\n'
                    f'        <td class="right" data-ratio="{cov} 100">{cov}%</td>\n      </tr>')
    text = ("<!DOCTYPE html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"utf-8\">\n"
            "    <title>Coverage report</title>\n    <link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\">\n"
            "  </head>\n  <body>\n    <header>\n      <h1>Coverage report: <span class=\"pc_cov\">81%</span></h1>\n"
            "    </header>\n    <table class=\"index\">\n      <thead>\n        <tr>\n          <th>Module</th>\n"
            "          <th>statements</th>\n          <th>missing</th>\n          <th>coverage</th>\n        </tr>\n"
            "      </thead>\n      <tbody>\n" + "\n".join(rows) + "\n      </tbody>\n    </table>\n"
            "    <footer>\n      <p>Created on 2024-03-11 09:14 +0000</p>\n    </footer>\n  </body>\n</html>\n")
    write("xml_html/coverage_index.html", text)


# ------------------------------------------------------------------------------------------- code hosting CLIs
def vcs_hosts():
    titles = ["Add retry to the webhook sender", "Bump openssl to 3.0.13", "Fix the refund rounding",
              "Split the invoice mapper", "Document the reserve rules", "Drop the legacy tax table",
              "Cache catalog lookups", "Rename the order states", "Handle empty carts at checkout",
              "Speed up the nightly export"]
    # gh
    out = ["gh pr list --state all --limit 40", "", "Showing 40 of 212 pull requests in example/orders-service", "",
           "ID    TITLE                                        BRANCH                         CREATED AT"]
    for i in range(40):
        out.append(f"#{912 - i:<5}{rng.choice(titles):<45}{rng.choice(['fix', 'feat', 'chore'])}/{rng.choice(WORDS)}-"
                   f"{i:<20}about {rng.randint(1, 23)} {'hours' if i < 10 else 'days'} ago")
    out += ["", "gh run view 8213344501 --log-failed"]
    for i in range(30):
        out.append(f"test\tRun npm test\t2024-03-11T09:{i:02d}:14.{rng.randint(1000000, 9999999)}Z PASS src/"
                   f"{rng.choice(WORDS)}.test.ts")
    out.append("test\tRun npm test\t2024-03-11T09:31:02.1180000Z ##[error]Process completed with exit code 1.")
    write("vcs_gh/pr_list_and_run_log.txt", "\n".join(out) + "\n")
    # glab
    out = ["glab mr list --state opened --per-page 30", "", "Showing 30 open merge requests on platform/orders. "
           "(Page 1)", ""]
    for i in range(30):
        out.append(f"!{480 - i}\tplatform/orders!{480 - i}\t{rng.choice(titles)}\t({rng.choice(WORDS)}-"
                   f"{i}) ← (main)")
    out += ["", "glab ci status", ""]
    for stage in ["build", "test", "test", "lint", "deploy"]:
        out.append(f"({rng.choice(['success', 'success', 'failed', 'skipped'])}) • {rng.randint(10, 400)}s\t"
                   f"{stage}\t\t{stage}:{rng.choice(WORDS)}")
    out.append("https://gitlab.example.com/platform/orders/-/pipelines/1184213")
    out.append("SHA: " + hexid(40))
    out.append("Pipeline state: failed")
    write("vcs_glab/mr_list_ci_status.txt", "\n".join(out) + "\n")
    # az
    prs = []
    for i in range(12):
        prs.append({"codeReviewId": 3100 + i, "createdBy": {"displayName": rng.choice(["Priya Nair", "Tom Baker"]),
                                                             "uniqueName": "dev@contoso.com"},
                    "creationDate": f"2024-03-{i + 1:02d}T09:14:02.118Z", "isDraft": i % 5 == 0,
                    "mergeStatus": rng.choice(["succeeded", "conflicts", "queued"]), "pullRequestId": 3100 + i,
                    "repository": {"id": f"{hexid(8)}-{hexid(4)}-{hexid(4)}-{hexid(4)}-{hexid(12)}",
                                   "name": "orders-service",
                                   "project": {"name": "Fabrikam", "state": "wellFormed"}},
                    "sourceRefName": f"refs/heads/feature/{rng.choice(WORDS)}-{i}",
                    "status": "active", "targetRefName": "refs/heads/main", "title": rng.choice(titles)})
    write("vcs_az/repos_pr_list.txt", "az repos pr list --organization https://dev.azure.com/contoso --project "
          "Fabrikam --status active\n" + json.dumps(prs, indent=2) + "\n")
    # bitbucket
    out = ["bitbucket pr list --state OPEN", "ID  TITLE  AUTHOR  STATE  UPDATED", "-" * 41]
    for i in range(30):
        out.append(f"PR  {240 - i}  {rng.choice(titles)}  {rng.choice(['priya', 'tom', 'renovate', 'dana'])}  OPEN  "
                   f"{rng.randint(1, 30)}d")
    out += ["", "bitbucket pipeline list", "BUILD  BRANCH  STATE  DURATION  TRIGGER"]
    for i in range(20):
        out.append(f"#{900 - i}  {rng.choice(['main', 'feature/refunds', 'fix/rounding'])}  "
                   f"{rng.choice(['SUCCESSFUL', 'FAILED', 'STOPPED'])}  {rng.randint(1, 20)}m {rng.randint(0, 59)}s  "
                   f"{rng.choice(['push', 'pull request', 'schedule'])}")
    write("vcs_bitbucket/pr_and_pipeline_list.txt", "\n".join(out) + "\n")
    # gerrit
    out = ["gerrit query --format text --current-patch-set status:open project:orders/service limit:12"]
    for i in range(12):
        cid = "I" + hexid(40)
        out += [f"change {cid}", "  project: orders/service", "  branch: main", f"  id: {cid}",
                f"  number: {58200 + i}", f"  subject: {rng.choice(titles)}", "  owner:",
                f"    name: {rng.choice(['Priya Nair', 'Tom Baker', 'Dana Whitfield'])}", "    email: dev@example.com",
                f"  url: https://review.example.com/c/orders/service/+/{58200 + i}", "  commitMessage: "
                f"{rng.choice(titles)}", "  ", f"               Change-Id: {cid}", f"  createdOn: 2024-03-{i + 1:02d} "
                "09:14:02 UTC", f"  lastUpdated: 2024-03-{i + 2:02d} 11:02:44 UTC", "  open: true",
                "  status: NEW", "  currentPatchSet:", f"    number: {rng.randint(1, 9)}", f"    revision: {hexid(40)}",
                f"    ref: refs/changes/{i:02d}/{58200 + i}/1", "    approvals:", "      type: Verified",
                f"      value: {rng.choice(['1', '-1'])}", ""]
    out.append("type: stats")
    out.append("rowCount: 12")
    out.append(f"runTimeMilliseconds: {rng.randint(10, 90)}")
    out.append("moreChanges: true")
    write("vcs_gerrit/query_open_changes.txt", "\n".join(out) + "\n")
    # repo
    out = ["repo sync -j8 -c --no-tags"]
    projects = [f"{a}/{b}" for a in ["platform/frameworks", "platform/packages/apps", "device/example", "vendor/example"]
                for b in ["base", "av", "native", "Settings", "Launcher3", "common", "sepolicy", "camera"]]
    for i in range(0, 101, 5):
        out.append(f"Fetching: {i:3d}% ({i * len(projects) // 100}/{len(projects)})")
    out.append(f"Fetching: 100% ({len(projects)}/{len(projects)}), done in 2m31.604s")
    for p in projects:
        out.append(f"project {p}/: HEAD is now at {hexid(8)} {rng.choice(titles)}")
    out.append("error: vendor/example/camera/: prior sync failed; rebase still in progress")
    out.append(f"Syncing: 100% ({len(projects)}/{len(projects)}), done in 41.212s")
    out.append("error: Unable to fully sync the tree.")
    out.append("error: Checking out local projects failed.")
    out.append("Failing repos:")
    out.append("vendor/example/camera")
    out.append("Try re-running with \"-j1 --fail-fast\" to exit at the first error.")
    write("vcs_repo/sync_failed.txt", "\n".join(out) + "\n",
          [("-", "-", "vendor/example/camera/: prior sync failed; rebase still in progress")])
    # p4
    out = ["p4 changes -l -m 30 //depot/orders/..."]
    for i in range(30):
        out += [f"Change {48213 - i * 7} on 2024/03/{i % 28 + 1:02d} by {rng.choice(['alice', 'bob', 'chen'])}@"
                f"{rng.choice(['alice-laptop', 'bob-ws', 'chen-build'])}", "", f"\t{rng.choice(titles)}.",
                f"\tReviewed by {rng.choice(['alice', 'bob', 'chen'])}.", ""]
    out += ["p4 opened -a //depot/orders/..."]
    for i in range(25):
        out.append(f"//depot/orders/main/src/{rng.choice(WORDS)}/{rng.choice(WORDS)}_{i}.cpp#{rng.randint(1, 40)} - "
                   f"{rng.choice(['edit', 'edit', 'add', 'delete'])} default change (text) by "
                   f"{rng.choice(['alice', 'bob'])}@{rng.choice(['alice-laptop', 'bob-ws'])}")
    write("vcs_p4/changes_and_opened.txt", "\n".join(out) + "\n")


def static_rule():
    # A summary of a nightly job: the rule-driven plugin is built without rules, so it must stay out of the way.
    out = ["Nightly export summary", "======================", ""]
    for i in range(60):
        out.append(f"table {rng.choice(WORDS)}_{i:02d}: exported {rng.randint(100, 900000)} rows in "
                   f"{rng.randint(1, 300)} s (checksum {hexid(16)})")
    out += ["", "WARNING table audit_44 skipped: lock timeout after 30 s", "Export finished with 1 warning", ""]
    write("static_rule/nightly_export_summary.txt", "\n".join(out))


def main():
    for fn in [android_gradle, ansible, ansi_cleaner, artifact_summary, bazel, cloud_log, cloudformation, ci_log,
               db_log, dotnet, helm, kubernetes_docker, markdown, maven, ndjson, nodejs, noise_filter, php_ruby,
               protobuf, pulumi, pytest, privacy, shell_session, spring_boot, syslog, terraform, toml_ini,
               unity_unreal, web_log, xcode_log, webpack_vite, xml_html, vcs_hosts, static_rule]:
        fn()


if __name__ == "__main__":
    sys.exit(main())
