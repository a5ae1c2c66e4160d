#!/usr/bin/env bash
# Sets the machine up, builds, and runs the main job: the headless simulation.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" release
exec "$root/build/release/apps/sim/sim" "$@"
