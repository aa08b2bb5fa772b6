#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# missing, and those named as arguments (the fuzz harnesses add clang's).
set -euo pipefail
pkgs=(g++ cmake make pkg-config libgtest-dev googletest libpq-dev libssl-dev openssl
      rapidjson-dev postgresql tzdata locales python3 util-linux "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
