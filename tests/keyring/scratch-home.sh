# Sourced by the keyring wrappers: checks for a command to run, and points
# HOME and the XDG data and runtime folders at a temporary directory, $scratch,
# removed when the wrapper exits.
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/data" "$scratch/runtime"

export HOME="$scratch"
export XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime"
