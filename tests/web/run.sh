#!/usr/bin/env bash
# The browser tests of `quellorctl serve`: a private PostgreSQL cluster
# seeded like the demo (plus discs in the robot and the hostile texts), the
# pages in headless Chromium (tests/web/browser.py, over the DevTools pipe),
# the token checks. Screenshots go to BUILD/web-screenshots.
#
#   tests/web/run.sh BUILD     BUILD is a build directory (build/release)
#
# Chromium is found as $QDAL_CHROMIUM, else chromium or chromium-browser on
# PATH; without it (or python3, or a quellorctl built with serve) the tests
# are skipped with one line saying why, and the script exits 0.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: tests/web/run.sh BUILD}" && pwd)
skip() { echo "== browser tests: skipped, $1"; exit 0; }

chromium=${QDAL_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || skip "Chromium is not installed (scripts/deps browser-tests)"
command -v python3 >/dev/null 2>&1 || skip "python3 is not installed (scripts/deps browser-tests)"
quellorctl=$build/tools/quellorctl
seed=$build/tests/web_seed
[ -x "$quellorctl" ] || skip "quellorctl was not built (scripts/deps tool)"
"$quellorctl" serve --help >/dev/null 2>&1 || skip "quellorctl was built without serve (scripts/deps tool)"
[ -x "$seed" ] || skip "web_seed was not built"

echo "== browser tests ($chromium)"
work=$(mktemp -d /tmp/quellor-web-XXXXXX)
cleanup() {
  "$top/scripts/pg-local" destroy "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
eval "$("$top/scripts/pg-local" start "$work/pg" 2>/dev/null)"
"$quellorctl" init --force --demo-users >/dev/null
"$quellorctl" demo >/dev/null
disc_job=$("$seed" discs | python3 -c 'import json, sys; print(json.load(sys.stdin)["job"])')
"$seed" log 110 >/dev/null # more than two pages of the event log
"$seed" hostile >"$work/hostile.json"
shots=$build/web-screenshots
rm -rf "$shots"

status=0
python3 "$top/tests/web/browser.py" view --chromium "$chromium" --quellorctl "$quellorctl" \
  --hostile "$work/hostile.json" --disc-job "$disc_job" --shots "$shots" --pg-dir "$work/pg" || status=1
head -c 32 /dev/urandom | base64 | tr -d '\n=' | tr '+/' '-_' >"$work/token"
python3 "$top/tests/web/browser.py" token --quellorctl "$quellorctl" --token-file "$work/token" || status=1
echo "browser tests: screenshots in $shots"
exit $status
