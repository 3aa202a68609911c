#!/usr/bin/env bash
# Fails, naming file and include, when an include runs against the libraries' one-way order
# ui -> partners -> dataset -> sql -> engine, or against the folder rules of the core:
# - the partner list (partners/) includes nothing of the window layer, and no library below it
#   includes the partner list; the windows reach partner data through it, so of the window layer
#   only the partner grid's model (a data link over the partner table) includes dataset headers;
# - the SQL engine never includes a dataset header, the engine neither, and neither the dataset
#   components nor the SQL engine include the window layer or Qt;
# - the database libraries (dataset, SQL engine, engine) include nothing of the core: they stand on
#   the platform layer alone, and what both sides need (the silent abort) lives there;
# - the core includes nothing of the window layer or the database libraries (it stands on the
#   platform layer alone), and only its qt/ folder includes Qt;
# - the core's folders are layers, lowest first: base (constants, assertions, the message box
#   routine), text, options, web, mail, project, search, qt; a folder includes its own and lower
#   ones only, so text/ includes no other core folder but base/.
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

status=0
forbid() {  # forbid <folder> <include pattern> <what> [grep options...]
  local folder="$1" pattern="$2" what="$3" hits
  shift 3
  [[ -d $folder ]] || return 0
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "$@" "#include [\"<]($pattern)" "$folder" || true)
  if [[ -n $hits ]]; then
    echo "$folder must not include $what:" >&2
    echo "$hits" >&2
    status=1
  fi
}

forbid partners 'ui/' 'window headers'
forbid ui 'dataset/' 'dataset headers outside the partner grid model' \
  --exclude=partner_grid_model.h --exclude=partner_grid_model.cpp
forbid dataset 'partners/' 'partner list headers'
forbid sql 'dataset/|partners/' 'dataset or partner list headers'
forbid engine 'sql/|dataset/|partners/' 'SQL, dataset or partner list headers'
for folder in dataset sql engine; do
  forbid "$folder" 'core/' 'core headers'
done
for folder in dataset sql; do
  forbid "$folder" 'ui/|Q[A-Za-z]|qt[a-z]*/' 'window or Qt headers'
done
forbid core 'ui/|partners/|dataset/|sql/|engine/' 'window or database headers'
forbid core 'Q[A-Za-z]|qt[a-z]*/' 'Qt headers outside core/qt' --exclude-dir=qt
bash "$(dirname "${BASH_SOURCE[0]}")/check_layers.sh" "$root" core \
  base text options web mail project search qt || status=1
exit $status
