#!/usr/bin/env bash
# Installs the Debian packages the build and the normal test run need, only those that are
# missing. Extra package names given as arguments are installed too: each script asks for what
# only it needs (the sanitizer and fuzz steps, the benchmarks, the quality peers).
#
#   scripts/deps.sh [--build-only] [PACKAGE...]
#
# --build-only installs only what configuring and building the module and halvex-key need,
# without the Python module and the tests (what scripts/demo.sh builds).
set -euo pipefail

build_only=0
if [[ ${1:-} == --build-only ]]; then
  build_only=1
  shift
fi

# What configuring and building halvex-key and the module need (CI's demo, which runs first on
# its fresh root, proves the list): a library the program links belongs here. openimageio-tools
# too: OpenImageIO's CMake package refuses to load when its programs are missing.
build_packages=(cmake ninja-build g++ pkg-config libtbb-dev libcairo2-dev zlib1g-dev libpng-dev
                libopenimageio-dev openimageio-tools libcli11-dev nlohmann-json3-dev libpugixml-dev
                libcpp-httplib-dev)
# The rest of what the normal test run needs.
packages=("${build_packages[@]}" binutils libgtest-dev libgmock-dev libbenchmark-dev
          pybind11-dev python3-dev python3-numpy python3-pytest python3-distributed python3-openimageio
          slurm-wlm munge dpkg-dev file
          "$@")
if ((build_only)); then packages=("${build_packages[@]}" "$@"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "installing ${#missing[@]} package$( ((${#missing[@]} == 1)) || echo s): ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: missing packages (${missing[*]}) and neither root nor sudo to install them" >&2
    exit 1
  fi
  sudo=(sudo)
fi

# apt's own chatter (debconf's notes on a minimal system among it) is kept for a failure only.
log=$(mktemp "${TMPDIR:-/tmp}/halvex-deps.XXXXXX")
trap 'rm -f "$log"' EXIT
install() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
if ! install >"$log" 2>&1; then
  cat "$log" >&2
  echo "deps.sh: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
