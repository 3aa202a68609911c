#!/usr/bin/env bash
# Sets up a Debian 12 machine for TUVARO, then builds and starts it or runs every test.
#   tools/setup.sh run    install what is missing, build the program alone, start it
#   tools/setup.sh test   install what is missing, build everything (plain and sanitized), run
#                         every test
# Run through sudo, "run" installs the packages as root and builds and starts the program as the
# user who called sudo: the program's web engine does not run as root.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v '^\s*#' "$root/tools/debian-packages.txt" | grep -v '^\s*$')
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The tests write files under a German and a Russian locale (a decimal comma) to see that their
# numbers do not follow the locale, and compare hosts under a Turkish one (whose lower case of "I"
# is no ASCII letter); each is generated only when missing.
generate_test_locales() {
  local name
  for name in de_DE ru_RU tr_TR; do
    locale -a 2>/dev/null | grep -qiE "^${name}\.utf-?8$" ||
      as_root localedef -i "$name" -c -f UTF-8 "$name.UTF-8"
  done
}

build() {  # build <dir> [cmake options...]
  local dir="$1"
  shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
  cmake --build "$root/$dir" -j "$jobs"
}

run_tests() {  # run_tests <dir>
  ctest --test-dir "$root/$1" --output-on-failure -j "$jobs" --timeout 600
}

# The advice the program itself gives when started as root.
root_advice() {
  cat >&2 <<'ADVICE'
TUVARO does not run as root: its web browser part refuses to run as root while its sandbox
protects the system, and TUVARO never switches that protection off by itself.

Start it as an ordinary user. From a terminal of your own account,
    sudo bash tools/setup.sh run
installs what is missing as root, then builds and starts TUVARO as you.

If you must run it as root, set QTWEBENGINE_DISABLE_SANDBOX=1 before starting it: this switches
the web browser's sandbox off, at your own risk.
ADVICE
}

# Runs a command as `user` (or as this user when empty), keeping the display settings.
as_user() {  # as_user <user> <command...>
  local user="$1"
  shift
  if [[ -z "$user" ]]; then
    "$@"
  else
    local runtime="/run/user/$(id -u "$user")"
    [[ -d "$runtime" ]] || runtime=""
    runuser -u "$user" -- env HOME="$(getent passwd "$user" | cut -d: -f6)" \
      XDG_RUNTIME_DIR="$runtime" DISPLAY="${DISPLAY:-}" WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" \
      XAUTHORITY="${XAUTHORITY:-}" "$@"
  fi
}

run_program() {
  local user=""
  if [[ $(id -u) -eq 0 && "${QTWEBENGINE_DISABLE_SANDBOX:-}" != 1 ]]; then
    if [[ -n "${SUDO_USER:-}" && "$SUDO_USER" != root ]]; then
      user="$SUDO_USER"
    else
      root_advice
      exit 1
    fi
  fi
  install_missing_packages
  # The program and the files it ships; the tests and benchmarks are the test command's.
  as_user "$user" cmake -S "$root" -B "$root/build" -G Ninja
  as_user "$user" cmake --build "$root/build" -j "$jobs" --target TUVARO
  if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    as_user "$user" xvfb-run -a "$root/build/ui/TUVARO"
  else
    as_user "$user" "$root/build/ui/TUVARO"
  fi
}

case "${1:-}" in
  run)
    run_program
    ;;
  test)
    install_missing_packages
    generate_test_locales
    # Line tables are all a failing test's backtrace needs; with the sanitizers at -O1 (their own
    # advice) they halve the time both builds take on a small machine.
    build build -DTUVARO_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    build build-sanitize -DTUVARO_WERROR=ON -DTUVARO_SANITIZE=ON -DTUVARO_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
    run_tests build
    run_tests build-sanitize
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
