#!/usr/bin/env bash
# Sets the machine up, builds, and runs every test in parallel. Usage: scripts/test.sh [preset]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-release}"
"$root/scripts/setup.sh" "$preset"
cd "$root"
ctest --preset "$preset" -j "$(nproc)" --timeout 600
