#!/usr/bin/env bash
# Fails, naming file and include, when an include runs against the libraries' one-way order
# ui -> dataset -> sql -> engine: the SQL engine never includes a dataset header, the engine
# neither, and neither the dataset components nor the SQL engine include the window layer or Qt.
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

status=0
forbid() {  # forbid <folder> <include pattern> <what>
  local hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "#include [\"<]($2)" "$1" || true)
  if [[ -n $hits ]]; then
    echo "$1 must not include $3:" >&2
    echo "$hits" >&2
    status=1
  fi
}

forbid sql 'dataset/' 'dataset headers'
forbid engine 'sql/|dataset/' 'SQL or dataset headers'
for folder in dataset sql; do
  forbid "$folder" 'ui/|Q[A-Za-z]|qt[a-z]*/' 'window or Qt headers'
done
exit $status
