# Debian packages the project needs, and a function that installs whichever are missing.
# Sourced by run.sh and test.sh.

# To build the program, the stand-in driver and the tools.
build_packages=(
  g++ cmake ninja-build pkg-config
  libflac-dev libavcodec-dev libavutil-dev zlib1g-dev libbz2-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  genisoimage
  fuse3 libfuse3-dev
)

# To test: the Windows cross build and Wine, formatting and fuzzing, and the real tools that
# make and read test images.
test_packages=(
  clang clang-format python3
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xauth imagemagick fonts-wqy-microhei
  flac wavpack ffmpeg sox bchunk libcdio-utils desktop-file-utils openssl
  xorriso udftools p7zip-full ccd2iso mdf2iso nrg2iso iat
)

# Installs what is missing of the packages named; quiet when all are there.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}
