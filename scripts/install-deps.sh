#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing qvSynchronizer need.
# Only what is missing is installed; apt-get update runs once, and only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev libqt5serialport5-dev libqt5sql5-psql libpq-dev qttools5-dev qttools5-dev-tools
  rapidjson-dev liblzo2-dev
  postgresql postgresql-common tzdata python3
)
if [ "${1:-}" = "--with-test-tools" ]; then
  packages+=(clang clang-format libclang-rt-14-dev openssl)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
# sudo resets the environment: the front-end setting goes through env, or tzdata's configuration asks for a zone.
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
