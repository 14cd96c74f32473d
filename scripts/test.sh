#!/usr/bin/env bash
# All tests: set up, build, run ctest and pytest (tests/python and the camera simulator's tests/sim);
# exits non-zero when either fails.
#   --sanitize          run the C++ tests in a second build folder under ASan and UBSan instead
#   --sanitize-thread   run them under ThreadSanitizer in build-tsan/ (by hand; not part of CI)
#   --fuzz              build the libFuzzer targets with clang in build-fuzz/ and run each once over its corpus
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

SANITIZE=0
THREADS=0
FUZZ=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) SANITIZE=1 ;;
    --sanitize-thread) THREADS=1 ;;
    --fuzz) FUZZ=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

# The cores this process may use (nproc honours taskset) and the machine's load average before
# anything here runs, rounded up. Many tests spend most of their time waiting on a simulated camera's
# time-outs and restarts, so on an idle machine the runners start more tests than there are cores:
# ctest three per core, pytest four workers per core (at most eight). When the load already reaches
# the cores, the camera simulators must still answer within the product's time-outs: one test and
# one worker per core.
CORES="$(nproc)"
LOAD="$(awk '{ load = int($1); print (load < $1 ? load + 1 : load) }' /proc/loadavg)"
if ((LOAD < CORES)); then
  TEST_JOBS=$((CORES * 3))
  PYTEST_WORKERS=$((CORES * 4 < 8 ? CORES * 4 : 8))
else
  TEST_JOBS=$CORES
  PYTEST_WORKERS=$((CORES < 8 ? CORES : 8))
fi
echo "cores: $CORES, load: $LOAD; ctest jobs: $TEST_JOBS, pytest workers: $PYTEST_WORKERS"
EXTRA=()
[[ -n "${ZAST_WERROR:-}" ]] && EXTRA+=(-DZAST_WERROR=ON)

zast_install_packages
cd "$ZAST_ROOT"

if ((FUZZ)); then
  BUILD_DIR="${ZAST_BUILD_DIR:-$ZAST_ROOT/build-fuzz}"
  zast_build "$BUILD_DIR" -DZAST_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${EXTRA[@]}"
  status=0
  while IFS= read -r corpus; do
    target="$(basename "$corpus")"
    binary="$(find "$BUILD_DIR/tests" -type f -name "fuzz_$target" -perm -u+x | head -n 1)"
    if [[ -z "$binary" ]]; then
      echo "no fuzz target for $corpus" >&2
      status=1
      continue
    fi
    echo "fuzz_$target: $corpus"
    "$binary" -runs=0 "$corpus" || status=1
  done < <(find "$ZAST_ROOT/tests" -type d -path '*/fuzz/corpus/*' -prune | sort)
  exit "$status"
fi

if ((THREADS)); then
  BUILD_DIR="${ZAST_BUILD_DIR:-$ZAST_ROOT/build-tsan}"
  zast_build "$BUILD_DIR" -DZAST_SANITIZE_THREAD=ON -DZAST_BUILD_PYTHON=OFF -DZAST_BUILD_BENCH=OFF "${EXTRA[@]}"
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
  ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$CORES" -L unit
  exit $?
fi

if ((SANITIZE)); then
  BUILD_DIR="${ZAST_BUILD_DIR:-$ZAST_ROOT/build-sanitize}"
  zast_build "$BUILD_DIR" -DZAST_SANITIZE=ON -DZAST_BUILD_PYTHON=OFF -DZAST_BUILD_BENCH=OFF "${EXTRA[@]}"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$TEST_JOBS" -L unit
  exit $?
fi

BUILD_DIR="${ZAST_BUILD_DIR:-$ZAST_ROOT/build}"
if ((${#EXTRA[@]})); then
  zast_build "$BUILD_DIR" "${EXTRA[@]}"
else
  zast_build "$BUILD_DIR"
fi

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$TEST_JOBS" || status=1

set +e
ZASTPY_MODULE_DIR="$BUILD_DIR/python" "$ZAST_PYTHON" -m pytest -q -p no:cacheprovider -n "$PYTEST_WORKERS" tests/python tests/sim
py_status=$?
set -e
if ((py_status == 5)); then
  echo "no Python tests collected"
elif ((py_status != 0)); then
  status=1
fi
exit "$status"
