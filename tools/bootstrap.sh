#!/usr/bin/env bash
# Installs, when missing, every Debian package that the build, the tests and the program need,
# and the page's npm packages. Safe to run again: it installs only what is not there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev libcurl4-openssl-dev nlohmann-json3-dev
  libzip-dev libzstd-dev libbz2-dev libssl-dev libbrotli-dev brotli libicu-dev
  # tests
  libgtest-dev libgmock-dev xvfb openbox webkit2gtk-driver dbus-x11 zip unzip sox
  # the release signing script (tools/sign-release.py) and its test
  python3-cryptography
  # what the program runs
  python3 espeak-ng ffmpeg
  # the benchmarks' floors
  libarchive-tools
  # the page
  nodejs npm
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

# A machine whose nodejs came from elsewhere already has node and npm.
if command -v node >/dev/null && command -v npm >/dev/null; then
  kept=()
  for package in "${missing[@]}"; do
    [[ "$package" == nodejs || "$package" == npm ]] || kept+=("$package")
  done
  missing=("${kept[@]}")
fi

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Installed again when the lock file has changed since the last install.
web="$here/web"
if [[ ! -f "$web/node_modules/.package-lock.json" || "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]]; then
  (cd "$web" && npm ci --no-audit --no-fund)
fi
