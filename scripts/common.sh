# shellcheck shell=bash
# Sourced by every script: stops at the first error and moves to the top of the repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

die() {
  echo "$*" >&2
  exit 1
}

as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    die "This step needs root, and there is no sudo. Run it as root: $*"
  fi
}

need_avx512() {
  local feature
  for feature in avx512f avx512bw avx512dq avx512vl; do
    grep -qw "$feature" /proc/cpuinfo ||
      die "tavik_enc needs an x86-64 processor with AVX-512 (F, BW, DQ and VL); this one lacks $feature."
  done
}

# Installs those of the given Debian packages that are missing.
need_packages() {
  if ! command -v apt-get >/dev/null; then
    echo "There is no apt here, so this needs your system's equivalents of these Debian packages: $*." >&2
    command -v cmake >/dev/null || exit 1
    return # they may be there already, and CMake names any that is not
  fi
  local package missing=()
  for package; do
    [[ $(dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null) == installed* ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  echo "Installing missing packages: ${missing[*]}"
  as_root apt-get -qq update
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -qq install --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the library takes. oneDNN's CMake package asks for the OpenCL one.
# shellcheck disable=SC2034
toolchain=(g++ make cmake libdnnl-dev ocl-icd-opencl-dev)

# build PRESET [TARGET...] builds in build/PRESET.
build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" --parallel "$(nproc)" --target "${@:-all}"
}
