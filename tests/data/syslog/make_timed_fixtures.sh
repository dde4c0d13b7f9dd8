#!/bin/sh
# Logs whose lines open with their time, as this machine's tools write them:
# dpkg's and the alternatives system's logs (excerpts of the machine's own),
# and an application's log written by Python's logging with milliseconds.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sed -n '6090,6145p' /var/log/dpkg.log > "$here/dpkg.log"
head -n 24 /var/log/alternatives.log > "$here/alternatives.log"
/usr/bin/python3 - > "$here/app_millis.log" 2>&1 <<'PY'
import logging
import sys
import time

logging.basicConfig(stream=sys.stdout, level=logging.DEBUG,
                    format="%(asctime)s %(levelname)s %(name)s: %(message)s")
log = logging.getLogger("sync")
for batch in range(4):
    for item in range(6):
        log.info("batch %d item %d stored", batch, item)
    log.warning("batch %d: 1 item retried", batch)
    time.sleep(0.02)
log.error("warehouse south: connection refused")
PY
