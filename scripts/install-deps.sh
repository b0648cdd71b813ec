#!/usr/bin/env bash
# Installs every Debian package that building, running and testing ryzo needs.
# Safe to run again: only missing packages are installed. Needs root (or sudo).
set -euo pipefail

packages=(
    g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
    libmotif-dev libxt-dev libx11-dev libxfixes-dev libgl-dev libgl1-mesa-dri libglu1-mesa-dev
    libhdf5-dev libcbf-dev cbflib-bin libtiff-dev libjpeg-dev zlib1g-dev libssl-dev
    liblz4-dev liblzf-dev libzstd-dev libblosc-dev
    hdf5-filter-plugin hdf5-plugin-lzf hdf5-filter-plugin-blosc-serial bitshuffle
    liblapack-dev libopenblas-dev
    xvfb xauth x11-utils x11-xserver-utils x11-apps xdotool
    xfonts-base xfonts-75dpi xfonts-100dpi xfonts-utils
    gzip bzip2 xz-utils lz4 ncompress socat strace valgrind
    imagemagick libtiff-tools ghostscript
    python3 python3-numpy python3-fabio python3-h5py python3-hdf5plugin python3-mrcfile
    python3-tifffile python3-zstandard python3-lz4 python3-pil
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
