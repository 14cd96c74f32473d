#!/usr/bin/env bash
# slowest-steps.sh <build folder> [count]
# Prints the slowest compile steps and the slowest link steps of the folder's builds, from Ninja's own
# log (the last run of each step counts), and the CPU-bound sum of all steps.
set -euo pipefail
dir="$1"
count="${2:-10}"
log="$dir/.ninja_log"
[[ -f "$log" ]] || { echo "no Ninja log in $dir"; exit 0; }
awk -F'\t' -v count="$count" '
  /^#/ { next }
  { step[$4] = $2 - $1 }
  END {
    for (out in step) {
      total += step[out]
      kind = (out ~ /\.(o|gch)$/) ? "compile" : "other"
      printf "%s\t%d\t%s\n", kind, step[out], out
    }
    printf "total\t%d\t\n", total
  }' "$log" | sort -t$'\t' -k2,2nr >"$dir/.steps.tmp"
echo "Slowest $count compile steps in $dir:"
awk -F'\t' -v count="$count" '$1 == "compile" && n++ < count { printf "  %7.1f s  %s\n", $2 / 1000, $3 }' "$dir/.steps.tmp"
echo "Slowest 5 other steps (links, generators):"
awk -F'\t' '$1 == "other" && n++ < 5 { printf "  %7.1f s  %s\n", $2 / 1000, $3 }' "$dir/.steps.tmp"
awk -F'\t' '$1 == "total" { printf "Sum of all steps: %.0f s\n", $2 / 1000 }' "$dir/.steps.tmp"
rm -f "$dir/.steps.tmp"
