#!/usr/bin/env bash
# The folder-rule check catches a planted include: each case plants one file in a copy of the
# core, the partner list and the windows (a database library holds the planted file alone) and
# expects the check's verdict (and, for a refusal, its words).
set -uo pipefail

root="$1"
check="$root/tools/check_library_dependencies.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
expect() {  # expect <pass|fail> <planted file> <include line> [words of the refusal]
  local verdict="$1" file="$2" include="$3" words="${4:-}" tree output status
  tree="$work/$RANDOM$RANDOM"
  mkdir -p "$tree"
  for folder in core partners ui; do
    if [[ -d $root/$folder ]]; then cp -r "$root/$folder" "$tree/$folder"; fi
  done
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$include" >"$tree/$file"
  output=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [[ $verdict == pass && $status -ne 0 ]] ||
     [[ $verdict == fail && ($status -eq 0 || $output != *"$words"*) ]]; then
    echo "FAILED: $file with '$include' should $verdict${words:+ with '$words'}; got status $status:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

expect fail core/web/planted.h '#include "ui/main_window/main_form.h"' 'core must not include window'
expect fail core/search/planted.cpp '#include "dataset/vdb_table.h"' 'core must not include window'
expect fail core/mail/planted.cpp '#include <QString>' 'Qt headers outside core/qt'
expect fail core/text/planted.h '#include "core/web/url_rules.h"' 'layer text includes higher layer web'
expect fail core/base/planted.h '#include "core/text/ascii_text.h"' 'layer base includes higher layer text'
expect fail core/planted.h '#include "core/text/ascii_text.h"' 'unknown layer'
expect fail partners/planted.h '#include "ui/partners/partner_grid_model.h"' \
  'partners must not include window headers'
expect fail core/project/planted.cpp '#include "partners/partner_table.h"' 'core must not include window'
expect fail dataset/planted.cpp '#include "partners/partner_table.h"' \
  'dataset must not include partner list headers'
expect pass partners/planted.cpp '#include "dataset/vdb_table.h"'
expect fail dataset/planted.cpp '#include "core/base/assertion.h"' 'dataset must not include core headers'
expect fail sql/planted.h '#include "core/text/ascii_text.h"' 'sql must not include core headers'
expect fail engine/storage/planted.cpp '#include "core/base/constants.h"' \
  'engine must not include core headers'
expect pass dataset/planted.cpp '#include "platform/abort.h"'
expect fail ui/main_window/pages/planted.cpp '#include "dataset/field.h"' \
  'ui must not include dataset headers outside the partner grid model'
expect pass ui/partners/partner_grid_model.h '#include "dataset/data_link.h"'
expect pass core/qt/planted.cpp '#include <QString>'
expect pass core/search/planted.cpp '#include "core/project/project.h"'
exit $((failures > 0))
