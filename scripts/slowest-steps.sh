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
  # Each output keeps only its last run: a step whose command changed (new flags) leaves its earlier
  # entry behind under another command hash. The outputs of one step share the hash of its last run.
  { last[$4] = $5; took[$4] = $2 - $1 }
  END {
    # A step is named by its first output that is neither absolute nor a generated CMake script.
    for (out in last) {
      h = last[out]
      step[h] = took[out]
      if (!(h in name) || (name[h] ~ /^\/|\.cmake$/ && out !~ /^\/|\.cmake$/)) name[h] = out
    }
    for (h in step) {
      total += step[h]
      kind = (name[h] ~ /\.(o|gch)$/) ? "compile" : "other"
      printf "%s\t%d\t%s\n", kind, step[h], name[h]
    }
    printf "total\t%d\t\n", total
  }' "$log" | sort -t$'\t' -k2,2nr >"$steps"
echo "Slowest $count compile steps in $dir:"
# A batch of a unity build is named by the units it includes.
awk -F'\t' -v count="$count" '$1 == "compile" && n++ < count { printf "%7.1f\t%s\n", $2 / 1000, $3 }' "$steps" |
  while IFS=$'\t' read -r seconds name; do
    units=""
    if [[ "$name" == */Unity/*.o && -f "$dir/${name%.o}" ]]; then
      units="  ($(sed -n 's|^#include "\(.*\)"$|\1|p' "$dir/${name%.o}" | xargs -r -n1 basename | paste -sd' '))"
    fi
    printf "  %s s  %s%s\n" "$seconds" "$name" "$units"
  done
echo "Slowest 5 other steps (links, generators):"
awk -F'\t' '$1 == "other" && n++ < 5 { printf "  %7.1f s  %s\n", $2 / 1000, $3 }' "$steps"
awk -F'\t' '$1 == "total" { printf "Sum of all steps: %.0f s\n", $2 / 1000 }' "$steps"
