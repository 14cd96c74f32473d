#!/usr/bin/env bash
# The main job: set up, build the Python module (and what it links, no tests or benchmarks), and run
# the Python example against it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

BUILD_DIR="${ZAST_BUILD_DIR:-$ZAST_ROOT/build}"
zast_install_packages
zast_build --target zastpy "$BUILD_DIR"
cd "$ZAST_ROOT"
PYTHONPATH="$BUILD_DIR/python${PYTHONPATH:+:$PYTHONPATH}" exec "$ZAST_PYTHON" examples/main_job.py "$@"
