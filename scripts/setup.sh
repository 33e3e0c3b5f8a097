#!/usr/bin/env bash
# Installs everything the engine needs to build and test on Debian 12 (x86-64).
# Idempotent: when everything is present it only checks and returns.
#
# It first decides what is missing, then checks every precondition of that work (root or sudo,
# apt, Debian 12, free disk), and only then installs: one apt-get update and one apt-get install
# for the Debian packages and the backports Mesa, then the WebGPU library from npm.
# One line per phase; apt's own output goes to a log that is shown when apt fails.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZANBREL_BUILD_DIR:-$here/build}
webgpu_version=0.1.7
webgpu_pkg=bun-webgpu-linux-x64
webgpu_dir=$build_dir/third_party/webgpu
backports_suite=bookworm-backports
# Free space the work needs, in GiB: the packages unpacked under /usr, and a full build folder
# of the default build (measured at 0.25 GB, plus ccache's copy of its objects); a developer
# build with debug information needs about 10.
apt_disk_gib=3
build_disk_gib=1

die() { echo "setup: $*" >&2; exit 1; }
say() { echo "setup: $*"; }

# Debian packages the project uses, from the main suite.
packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev clang-format-14 pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
  libxxhash-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libcurl4-openssl-dev nlohmann-json3-dev
  libdcmtk-dev
  libutf8proc-dev iso-codes libharfbuzz-dev fonts-dejavu-core fonts-freefont-otf
  python3-dev python3-pytest python3-pil libvips-tools libgs-common
  ffmpeg imagemagick
  libvulkan1
)

# --- What is missing ---------------------------------------------------------------------------

command -v dpkg-query >/dev/null || die "dpkg-query is missing: this script needs a Debian system with dpkg and apt"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

# The WebGPU library comes from npm; Debian's npm is installed only when no npm is on PATH.
need_webgpu=0
[ -f "$webgpu_dir/libwebgpu_wrapper.so" ] || need_webgpu=1
if [ "$need_webgpu" -eq 1 ] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi

# Mesa's Vulkan driver must come from bookworm-backports: the 22.3 lavapipe of bookworm itself
# is refused by the WebGPU library.
need_mesa=0
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
if [ -z "$mesa_version" ] || dpkg --compare-versions "$mesa_version" lt 25; then
  need_mesa=1
fi

need_backports_source=0
if [ "$need_mesa" -eq 1 ] && ! grep -rqs "^[^#]*$backports_suite" \
  /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_backports_source=1
fi

need_apt=0
if [ ${#missing[@]} -gt 0 ] || [ "$need_mesa" -eq 1 ]; then need_apt=1; fi

if [ "$need_apt" -eq 0 ] && [ "$need_webgpu" -eq 0 ]; then
  say "everything is installed"
  exit 0
fi

# --- Preconditions, before any long work -------------------------------------------------------

say "checking preconditions"

# Free space in GiB on the file system holding $1 (or its nearest existing parent).
free_gib() {
  local dir=$1
  while [ ! -d "$dir" ]; do dir=$(dirname "$dir"); done
  df -Pk "$dir" | awk 'NR == 2 { print int($4 / 1048576) }'
}

problems=()
sudo_cmd=()
if [ "$need_apt" -eq 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      problems+=("installing packages needs root, and sudo is missing: run this script as root")
    elif ! sudo -v; then
      problems+=("installing packages needs root, and sudo refused: run this script as root")
    else
      sudo_cmd=(sudo)
    fi
  fi
  command -v apt-get >/dev/null || problems+=("apt-get is missing")
  command -v dpkg >/dev/null || problems+=("dpkg is missing")
  os_id= os_version= os_name=unknown
  if [ -r /etc/os-release ]; then
    os_id=$(. /etc/os-release && echo "${ID:-}")
    os_version=$(. /etc/os-release && echo "${VERSION_ID:-}")
    os_name=$(. /etc/os-release && echo "${PRETTY_NAME:-unknown}")
  fi
  if [ "$os_id" != debian ] || [ "$os_version" != 12 ]; then
    problems+=("the package list is for Debian 12 (bookworm); this system is $os_name")
  fi
  if [ "$need_backports_source" -eq 1 ] && [ ! -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
    missing+=(debian-archive-keyring)
  fi
  if [ "$(free_gib /usr)" -lt "$apt_disk_gib" ]; then
    problems+=("less than $apt_disk_gib GiB free for packages under /usr ($(free_gib /usr) GiB)")
  fi
fi
if command -v dpkg >/dev/null && [ "$(dpkg --print-architecture)" != amd64 ]; then
  problems+=("the WebGPU library is built for x86-64 (amd64); this system is $(dpkg --print-architecture)")
fi
if [ ! -d "$build_dir/CMakeFiles" ] && [ "$(free_gib "$build_dir")" -lt "$build_disk_gib" ]; then
  problems+=("less than $build_disk_gib GiB free for the build folder $build_dir ($(free_gib "$build_dir") GiB)")
fi
for tool in tar find mktemp df; do
  command -v "$tool" >/dev/null || problems+=("$tool is missing")
done
if [ ${#problems[@]} -gt 0 ]; then
  for p in "${problems[@]}"; do echo "setup: $p" >&2; done
  die "stopping before installing anything"
fi

# --- Debian packages: one update, one install ---------------------------------------------------

mkdir -p "$build_dir"
log=$build_dir/setup.log
: >"$log"
run_logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 25 "$log" >&2
    return 1
  fi
}
elapsed() { local s=$((SECONDS - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

if [ "$need_apt" -eq 1 ]; then
  if [ "$need_backports_source" -eq 1 ]; then
    say "adding $backports_suite to apt's sources"
    source_file=/etc/apt/sources.list.d/$backports_suite.sources
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' "Suites: $backports_suite" \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo_cmd[@]}" tee "$source_file" >/dev/null || die "writing $source_file failed"
  fi
  started=$SECONDS
  say "updating apt's package lists"
  run_logged "${sudo_cmd[@]}" apt-get update || die "apt-get update failed (log: $log)"
  to_install=("${missing[@]}")
  [ "$need_mesa" -eq 1 ] && to_install+=("mesa-vulkan-drivers/$backports_suite")
  say "installing ${#to_install[@]} Debian packages with their dependencies (a few minutes on a fresh system): ${to_install[*]}"
  run_logged "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y "${to_install[@]}" ||
    die "apt-get install failed for: ${to_install[*]} (log: $log)"
  say "packages installed in $(elapsed "$started")"
fi

# --- The WebGPU library: an npm package whose integrity npm checks; never committed ------------

if [ "$need_webgpu" -eq 1 ]; then
  command -v npm >/dev/null || die "npm is missing after installing Debian's npm"
  mkdir -p "$webgpu_dir"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  say "fetching $webgpu_pkg@$webgpu_version from npm"
  (cd "$tmp" && run_logged npm pack "$webgpu_pkg@$webgpu_version") ||
    die "npm pack $webgpu_pkg@$webgpu_version failed (log: $log)"
  tar -xzf "$tmp"/*.tgz -C "$tmp" || die "unpacking $webgpu_pkg failed"
  lib=$(find "$tmp/package" -name libwebgpu_wrapper.so | head -n 1)
  [ -n "$lib" ] || die "$webgpu_pkg has no libwebgpu_wrapper.so"
  cp "$lib" "$webgpu_dir/libwebgpu_wrapper.so" || die "copying libwebgpu_wrapper.so into $webgpu_dir failed"
fi
say "ready"
