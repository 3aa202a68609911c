#!/usr/bin/env bash
# Fails, naming file and include, when a unit of the engine includes a header of a higher layer.
# The engine's layers, lowest first; a unit may include its own layer and lower ones.
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
layers=(base expressions files storage remote tables cursors)

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
while IFS=: read -r file line include; do
  own=${file#engine/}
  own=${own%%/*}
  [[ $include =~ \#include\ \"engine/([^/\"]+)/ ]] && used=${BASH_REMATCH[1]} || used=$include
  if [[ -z ${rank[$own]+x} || -z ${rank[$used]+x} ]]; then
    echo "$file:$line: unknown layer in $include" >&2
    status=1
  elif ((rank[$used] > rank[$own])); then
    echo "$file:$line: layer $own includes higher layer $used: $include" >&2
    status=1
  fi
done < <(cd "$root" && grep -rn --include='*.h' --include='*.cpp' '#include "engine/' engine)
exit $status
