#!/usr/bin/env bash
# Refuses an include that breaks the layers the folders stand for: a file may
# include its own folder and folders on lower rows only; the virtual gadget
# sees only core/ and hid/, so it stays independent of the tool's own device
# and codec code; and nothing below window/ sees Qt Widgets.
#
#   check-layers.sh ROOT [WIDGETS_DIR]   checks the tree at ROOT
#   check-layers.sh --self-test          checks that a tree with faults fails
#
# WIDGETS_DIR is Qt's QtWidgets include folder; without it a fixed list of
# the usual widget headers stands in.
set -euo pipefail

row_of() {
  case "$1" in
    core) echo 1 ;;
    hid | disk | update) echo 2 ;;
    device | gadget) echo 3 ;;
    store | drive | pcload) echo 4 ;;
    library | firmware) echo 5 ;;
    window | cli) echo 6 ;;
    *) echo 0 ;;
  esac
}

# May a file in folder $1 include a header of folder $2?
may_include() {
  local from=$1 to=$2
  [ "$from" = "$to" ] && return 0
  local to_row
  to_row=$(row_of "$to")
  [ "$to_row" -eq 0 ] && return 1
  if [ "$from" = gadget ]; then
    [ "$to" = core ] || [ "$to" = hid ]
    return
  fi
  [ "$to_row" -lt "$(row_of "$from")" ]
}

widget_headers() {
  local dir=${1:-}
  if [ -n "$dir" ] && [ -d "$dir" ]; then
    ls "$dir"
  else
    printf '%s\n' QtWidgets QWidget QApplication QMainWindow QDialog QMessageBox QFileDialog \
      QPushButton QLabel QProgressBar QTableWidget QListWidget QBoxLayout QVBoxLayout \
      QHBoxLayout QCheckBox QLineEdit QPlainTextEdit QTabWidget QStyle QHeaderView
  fi
}

# Prints one line per fault; returns 1 when there is any.
check_tree() {
  local root=$1 widgets_dir=${2:-}
  local widgets faults=0 file folder inc to
  widgets=$(widget_headers "$widgets_dir" | tr '\n' ' ')
  local folders="core hid disk update device gadget store drive pcload library firmware window cli"
  for folder in $folders; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r file; do
      while IFS= read -r inc; do
        to=${inc%%/*}
        [ "$to" = "$inc" ] && continue
        if ! may_include "$folder" "$to"; then
          echo "${file#"$root"/} includes \"$inc\": $folder/ (row $(row_of "$folder")) may not use $to/ (row $(row_of "$to"))"
          faults=1
        fi
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
      [ "$folder" = window ] && continue
      while IFS= read -r inc; do
        inc=${inc#QtWidgets/}
        if [[ " $widgets " == *" $inc "* ]]; then
          echo "${file#"$root"/} includes <$inc>: only window/ sees Qt Widgets"
          faults=1
        fi
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
      if grep -qE '^[[:space:]]*class[[:space:]]+QWidget[[:space:]]*;' "$file"; then
        echo "${file#"$root"/} declares QWidget: only window/ sees Qt Widgets"
        faults=1
      fi
    done < <(find "$root/$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)
  done
  return $faults
}

self_test() {
  local tree
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' RETURN
  mkdir -p "$tree"/{core,disk,device,gadget,store,drive,window}
  printf '#include "core/log.h"\n#include "disk/side.h"\n' > "$tree/device/good.cpp"
  printf '#include "device/good.h"\n#include "window/dialogs.h"\n#include <QWidget>\n' > "$tree/window/good.cpp"
  if ! check_tree "$tree" > /dev/null; then
    echo "self-test: a sound tree was refused"
    return 1
  fi
  printf '#include "store/scan.h"\n' > "$tree/drive/sideways.cpp"
  printf '#include "window/pages.h"\n' > "$tree/core/upward.h"
  printf '#include "device/connection.h"\n' > "$tree/gadget/tool_code.cpp"
  printf '#include <QMessageBox>\n' > "$tree/store/widget.cpp"
  printf 'class QWidget;\n' > "$tree/disk/forward.h"
  local out expected
  out=$(check_tree "$tree" || true)
  for expected in drive/sideways.cpp core/upward.h gadget/tool_code.cpp store/widget.cpp disk/forward.h; do
    if [[ "$out" != *"$expected"* ]]; then
      echo "self-test: the fault in $expected was not found"
      return 1
    fi
  done
  echo "self-test passed"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  check_tree "${1:?usage: check-layers.sh ROOT [WIDGETS_DIR] | --self-test}" "${2:-}" && echo "layers hold"
fi
