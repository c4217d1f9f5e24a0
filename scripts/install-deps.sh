#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
# --bench adds what the benchmarks (scripts/bench.sh) run against.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libboost-dev libboost-system-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev
  libssl-dev openssl
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  python3 python3-requests python3-websockets iproute2 procps curl
  nftables nodejs npm
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(wrk nginx-light)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
# Node.js may come with the machine image rather than from Debian.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  kept=()
  for pkg in "${missing[@]}"; do
    [ "$pkg" = nodejs ] || [ "$pkg" = npm ] || kept+=("$pkg")
  done
  missing=("${kept[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  echo "Installing missing packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The matter.js device the wire tests talk to, at the version the lock file
# pins; installed again only when the lock file changed since. Without it
# the tests that need the device skip.
peer="$(cd "$(dirname "$0")/.." && pwd)/tests/matterjs"
if [ -f "$peer/package-lock.json" ] && command -v npm >/dev/null 2>&1 &&
   ! [ "$peer/node_modules/.installed-from" -nt "$peer/package-lock.json" ]; then
  if (cd "$peer" && npm ci --no-audit --no-fund --loglevel=error); then
    touch "$peer/node_modules/.installed-from"
  else
    echo "warning: the matter.js test device could not be installed; the tests that need it will skip" >&2
  fi
fi
