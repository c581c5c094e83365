#!/usr/bin/env bash
# Installs the packages of scripts/deps.txt that are missing. Sourced by run and test.
set -euo pipefail
quillmar_install_deps() {
  local here list missing=()
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  mapfile -t list < <(grep -vE '^\s*(#|$)' "$here/deps.txt")
  for pkg in "${list[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Several checkouts may install at once: wait for the package lock instead of failing.
  local lock=(-o DPkg::Lock::Timeout=900)
  $sudo apt-get "${lock[@]}" update -qq
  $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
