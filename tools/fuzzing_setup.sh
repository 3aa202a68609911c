# Sourced by the fuzz scripts: where things are, and the instrumented compilation they share.
#   TUVARO_BUILD_DIR  the plain build whose libraries give what the fuzzer does not instrument
#                     (default build; run cmake and build there first)
#   TUVARO_FUZZ_DIR   where fuzzers, their objects, corpora and findings go (default build-fuzz)
# The units a fuzzer instruments are compiled once into $out/objects and again only when they or
# a header they read change, so that the fuzzers share them and a second run starts at once.
root="$(pwd)"
build="$(cd "${TUVARO_BUILD_DIR:-build}" && pwd)"
out="${TUVARO_FUZZ_DIR:-build-fuzz}"
mkdir -p "$out/objects"
out="$(cd "$out" && pwd)"
compiler=clang++
if command -v ccache >/dev/null 2>&1; then compiler="ccache clang++"; fi
flags="-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined"
flags="$flags -fno-sanitize-recover=undefined -I$root -I$root/tests"
# The plain build's libraries and what they need besides themselves. Their units come in batches
# of eight, so a batch that the fuzzer needs for one unit brings its own copies of instrumented
# units along: the instrumented objects, first on the line, are the ones used.
link_plain_build="-Wl,--allow-multiple-definition"
system_libraries="$(pkg-config --libs libsecret-1 libcurl libpsl)"
system_libraries="$system_libraries -licui18n -licuuc -lz -latomic -lpthread"

# True when `object` is missing or older than its source or a header its dependency file names.
fuzz_object_stale() {  # fuzz_object_stale <object>
  [ -f "$1" ] && [ -f "$1.d" ] || return 0
  for dependency in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$1.d"); do
    [ "$dependency" -nt "$1" ] && return 0
  done
  return 1
}

# Prints the object of each source (relative to the repository), compiling those that are stale,
# several at a time. A unit whose file-local names clash with another's is no problem: each
# compiles alone.
fuzz_objects() {  # fuzz_objects <source>...
  stale=""
  for source in "$@"; do
    object="$out/objects/$(echo "$source" | tr / _).o"
    if fuzz_object_stale "$object"; then stale="$stale $source"; fi
  done
  if [ -n "$stale" ]; then
    # shellcheck disable=SC2086 # one word per source
    printf '%s\n' $stale | xargs -P "$(nproc)" -I{} sh -c \
      'o="$0/objects/$(echo {} | tr / _).o"; $1 $2 -MMD -MF "$o.d" -c "$3/{}" -o "$o"' \
      "$out" "$compiler" "$flags" "$root" >&2
  fi
  for source in "$@"; do
    echo "$out/objects/$(echo "$source" | tr / _).o"
  done
}
