#!/bin/sh
# Real git output without its command line, from a two-commit repository whose
# subjects and code name other tools (pytest, npm, node, Ansible's PLAY and TASK).
set -e
here=$(cd "$(dirname "$0")" && pwd)
repo=$(mktemp -d)
cd "$repo"
git init -q -b main
export GIT_AUTHOR_NAME="Ada Lovelace" GIT_AUTHOR_EMAIL="ada@example.org" GIT_AUTHOR_DATE="2026-12-16T10:00:00+0000"
export GIT_COMMITTER_NAME="Ada Lovelace" GIT_COMMITTER_EMAIL="ada@example.org" GIT_COMMITTER_DATE="2026-12-16T10:00:00+0000"
printf 'const run = require("child_process");\n// npm test runs jest; node prints Error: on failure\nfunction main() {\n  return run.execSync("npm test");\n}\n' > run.js
printf 'def test_ok():\n    assert 1 == 1\n' > test_a.py
git add -A
git commit -qm "Run pytest and npm test in CI" -m "PLAY [all] and TASK [setup] come from the ansible playbook."
export GIT_AUTHOR_NAME="Grace Hopper" GIT_AUTHOR_EMAIL="grace@navy.mil" GIT_AUTHOR_DATE="2026-12-16T11:00:00+0000"
sed -i 's/1 == 1/2 == 2/' test_a.py
printf 'def test_fail():\n    assert 0, "pytest FAILED here"\n' >> test_a.py
git commit -qam "pytest: add a failing test" -m "PLAY RECAP shows ok=3 failed=1 after TASK [deploy]."
git log > "$here/log.txt"
git log -p > "$here/log_p.txt"
git log --stat > "$here/log_stat.txt"
git log --oneline > "$here/oneline.txt"
git reflog > "$here/reflog.txt"
git blame run.js > "$here/blame_js.txt"
git blame test_a.py > "$here/blame_py.txt"
rm -rf "$repo"
