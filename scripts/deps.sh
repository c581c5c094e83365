#!/usr/bin/env bash
# Installs the packages of scripts/deps.txt that are missing. Sourced by run and test.
set -euo pipefail
quillmar_install_deps() {
  local here list missing=()
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  mapfile -t list < <(grep -vE '^\s*(#|$)' "$here/deps.txt")
  # One query for the whole list: a query a package costs seconds on every run.
  local -A installed=()
  local name
  while read -r name; do installed["$name"]=1; done < <(
    dpkg-query -W -f='${Package} ${Status}\n' "${list[@]}" 2>/dev/null |
      awk '$2 == "install" && $3 == "ok" && $4 == "installed" { sub(/:.*/, "", $1); print $1 }' || true)
  for pkg in "${list[@]}"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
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
