#!/usr/bin/env bash
# The editor's tests in a real browser: Debian's Chromium driven by playwright-core (the
# version in package-lock.json), under node's test runner. Installs what is missing first:
# Node.js and npm, Chromium (through scripts/deps.sh) and the npm package (npm ci). Anything
# that cannot be had fails the test, with the reason; it never skips.
#
#   run.sh PROGRAM MODULE WORK_DIR
# HALVEX_CHROMIUM names another browser binary; HALVEX_SCREENSHOT where the page's picture goes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
program=$1
module=$2
work=$3

find_chromium() { printf '%s' "${HALVEX_CHROMIUM:-$(command -v chromium || true)}"; }

need=()
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
[ -n "$(find_chromium)" ] || need+=(chromium)
if ((${#need[@]})); then
  bash "$root/scripts/deps.sh" "${need[@]}"
fi
chromium=$(find_chromium)
if [ ! -x "$chromium" ]; then
  echo "editor browser tests: no Chromium (install Debian's chromium, or set HALVEX_CHROMIUM)" >&2
  exit 1
fi

# playwright-core lives beside the work folder, kept between runs while the lock file is the same.
modules="$work.node"
mkdir -p "$modules"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/playwright-core" ]; then
  rm -rf "$modules/node_modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  # Debian's npm trusts only the certificates built into Node.js; where npm has no CA file of
  # its own, give it the system's, which is what the machine's other clients trust.
  if [[ -z $(npm config get cafile 2>/dev/null | grep -v '^null$') && -f /etc/ssl/certs/ca-certificates.crt ]]; then
    export npm_config_cafile=/etc/ssl/certs/ca-certificates.crt
  fi
  log="$modules/npm-ci.log"
  if ! (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
    cat "$log" >&2
    # Where a proxy re-signs TLS with a certificate authority this machine was not given (a
    # bare Debian root behind such a proxy), try once more without checking the registry's
    # certificate. What is installed is checked all the same: npm ci refuses any tarball whose
    # sha512 differs from the one in package-lock.json.
    if grep -q -i -E 'certificate|CERT_' "$log"; then
      echo "editor browser tests: npm cannot verify the registry's certificate; installing the" \
           "locked package by its sha512 alone" >&2
      (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error --strict-ssl=false)
    else
      exit 1
    fi
  fi
fi

export HALVEX_KEY=$program HALVEX_MODULE=$module HALVEX_SOURCE_DIR=$root HALVEX_WORK=$work
export HALVEX_CHROMIUM=$chromium HALVEX_NODE_MODULES=$modules/node_modules
exec node --test --test-reporter=spec "$here/editor.test.mjs"
