#!/usr/bin/env bash
# Set-up, build and every test, in the release preset and the sanitizer preset; then the tests
# labelled "concurrency" under ThreadSanitizer (the tsan preset builds only those).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
for preset in release asan; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -LE xvfb
  # Real-window tests: one private X server per run (-a picks a free display).
  xvfb-run -a -s "-screen 0 1600x900x24" ctest --preset "$preset" -j "$jobs" -L xvfb
done
echo "=== tsan ==="
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
