#!/usr/bin/env bash
# Sets up a Debian 12 machine for TUVARO, then builds and starts it or runs every test.
#   tools/setup.sh run    install what is missing, build, start the program
#   tools/setup.sh test   install what is missing, build (plain and sanitized), run every test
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

build() {  # build <dir> [cmake options...]
  local dir="$1"
  shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
  cmake --build "$root/$dir" -j "$jobs"
}

run_tests() {  # run_tests <dir>
  ctest --test-dir "$root/$1" --output-on-failure -j "$jobs" --timeout 600
}

case "${1:-}" in
  run)
    install_missing_packages
    build build
    if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
      exec xvfb-run -a "$root/build/ui/TUVARO"
    fi
    exec "$root/build/ui/TUVARO"
    ;;
  test)
    install_missing_packages
    # Line tables are all a failing test's backtrace needs; with the sanitizers at -O1 (their own
    # advice) they halve the time both builds take on a small machine.
    build build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    build build-sanitize -DTUVARO_SANITIZE=ON -DTUVARO_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
    run_tests build
    run_tests build-sanitize
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
