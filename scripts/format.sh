#!/usr/bin/env bash
# Formats the C++ sources of the project with clang-format and the .clang-format beside this
# folder; with --check it changes nothing and exits non-zero, naming the files, when any file
# is not formatted. Only the files git tracks are looked at.
#
#   scripts/format.sh           # format every tracked .cpp and .h in place
#   scripts/format.sh --check   # what CI runs
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "format.sh: unknown option $1 (use --check or nothing)" >&2; exit 2 ;;
esac

# One version for everyone: another clang-format may break lines otherwise.
bash scripts/deps.sh clang-format-14 >&2
format=clang-format-14
command -v "$format" >/dev/null || { echo "format.sh: $format is not installed" >&2; exit 1; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if ((!check)); then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi

# Each file's first difference is reported as "FILE:LINE:COLUMN: error: ..."; the files are
# checked in batches on every core.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 16 -P "$(nproc)" "$format" --style=file --dry-run -Werror --ferror-limit=1 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if ((${#unformatted[@]})); then
  echo "format.sh: not formatted (scripts/format.sh formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files formatted as .clang-format says" >&2
