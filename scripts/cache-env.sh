# Sourced by the build and test scripts: the caches that outlive a clone, so that a second run and
# another clone on the same machine (CI's) reuse what an earlier one built.
#   ZEMTORA_CACHE_DIR   where they live: /var/cache/zemtora, or ~/.cache/zemtora when that cannot
#                       be written; holds ccache/, tidy/, nuget/, brotli-windows/, wine-prefix/
# ccache takes the clone as its base folder (paths inside it are hashed relative to the build
# folder, so other clones hit) and ignores the build folder's name in the debug information.
# Settings already in the environment are kept.
zemtora_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
if [[ -z "${ZEMTORA_CACHE_DIR:-}" ]]; then
  ZEMTORA_CACHE_DIR=/var/cache/zemtora
  if ! mkdir -p "$ZEMTORA_CACHE_DIR" 2>/dev/null || [[ ! -w "$ZEMTORA_CACHE_DIR" ]]; then
    ZEMTORA_CACHE_DIR=${XDG_CACHE_HOME:-$HOME/.cache}/zemtora
  fi
fi
mkdir -p "$ZEMTORA_CACHE_DIR"
export ZEMTORA_CACHE_DIR
export CCACHE_DIR=${CCACHE_DIR:-$ZEMTORA_CACHE_DIR/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$zemtora_root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
unset zemtora_root
