#!/usr/bin/env bash
# slowest-steps.sh <build folder> [count]
# Prints the slowest compile steps and the slowest link steps of the folder's builds, from Ninja's own
# log (the last run of each step counts), and the sum of all step times.
set -euo pipefail
dir="$1"
count="${2:-10}"
log="$dir/.ninja_log"
[[ -f "$log" ]] || { echo "no Ninja log in $dir"; exit 0; }
steps="$(mktemp)"
trap 'rm -f "$steps"' EXIT
awk -F'\t' '
  /^#/ { next }
  # The outputs of one step share its command hash; a later run of the step replaces the earlier.
  # A step is named by its first output that is neither absolute nor a generated CMake script.
  {
    step[$5] = $2 - $1
    if (!($5 in name) || (name[$5] ~ /^\/|\.cmake$/ && $4 !~ /^\/|\.cmake$/)) name[$5] = $4
  }
  END {
    for (h in step) {
      total += step[h]
      kind = (name[h] ~ /\.(o|gch)$/) ? "compile" : "other"
      printf "%s\t%d\t%s\n", kind, step[h], name[h]
    }
    printf "total\t%d\t\n", total
  }' "$log" | sort -t$'\t' -k2,2nr >"$steps"
echo "Slowest $count compile steps in $dir:"
# A batch of a unity build is named by the units it includes.
awk -F'\t' -v count="$count" '$1 == "compile" && n++ < count { printf "%s\t%s\n", $2, $3 }' "$steps" |
  while IFS=$'\t' read -r ms name; do
    units=""
    if [[ "$name" == */Unity/*.o && -f "$dir/${name%.o}" ]]; then
      units="  ($(sed -n 's|^#include "\(.*\)"$|\1|p' "$dir/${name%.o}" | xargs -r -n1 basename | paste -sd' '))"
    fi
    printf "  %7.1f s  %s%s\n" "$(awk -v ms="$ms" 'BEGIN { print ms / 1000 }')" "$name" "$units"
  done
echo "Slowest 5 other steps (links, generators):"
awk -F'\t' '$1 == "other" && n++ < 5 { printf "  %7.1f s  %s\n", $2 / 1000, $3 }' "$steps"
awk -F'\t' '$1 == "total" { printf "Sum of all steps: %.0f s\n", $2 / 1000 }' "$steps"
