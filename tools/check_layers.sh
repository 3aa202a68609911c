#!/usr/bin/env bash
# Fails, naming file and include, when a unit of a layered library includes a header of a higher
# layer. Usage: check_layers.sh <root> <library folder> <layer folder>..., lowest layer first; a
# unit may include its own layer and lower ones. Every folder of the library must be listed.
set -euo pipefail

root="$1"
library="$2"
shift 2
layers=("$@")

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
while IFS=: read -r file line include; do
  own=${file#"$library"/}
  own=${own%%/*}
  [[ $include =~ \#include\ \"$library/([^/\"]+)/ ]] && used=${BASH_REMATCH[1]} || used=$include
  if [[ -z ${rank[$own]+x} || -z ${rank[$used]+x} ]]; then
    echo "$file:$line: unknown layer in $include" >&2
    status=1
  elif ((rank[$used] > rank[$own])); then
    echo "$file:$line: layer $own includes higher layer $used: $include" >&2
    status=1
  fi
done < <(cd "$root" && grep -rn --include='*.h' --include='*.cpp' "#include \"$library/" "$library")
exit $status
