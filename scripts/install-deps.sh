#!/bin/sh
# Installs every Debian package the build and the tests need, and the npm test tools.
# Idempotent: packages already present are left as they are.
set -eu
packages="build-essential cmake pkg-config git
  nlohmann-json3-dev libutf8proc-dev libyaml-dev libzip-dev zlib1g-dev python3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  clang libclang-rt-14-dev libcmark-gfm-dev libcmark-gfm-extensions-dev epubcheck"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Node.js and npm run the test oracles; a machine may already have them from elsewhere.
command -v npm > /dev/null 2>&1 || missing="$missing nodejs npm"
if [ -n "$missing" ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends $missing
fi
# The npm packages are test oracles only; the lockfile pins them.
if [ -f package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
