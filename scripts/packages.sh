# The packages that the build and the tests need, by their Debian 12 names, in
# one place; sourced by scripts/run-menu.sh and scripts/test.sh.

# To build the library and the programs.
talmer_build_packages=(
  cmake make g++ pkg-config
  libboost-dev nlohmann-json3-dev libcli11-dev # the printer process
  libssl-dev # SHA-256 of the electronic journal (libcrypto)
)

# To build and run every test: the build's packages and these.
talmer_test_packages=(
  "${talmer_build_packages[@]}"
  libgtest-dev clang-format
  dpkg-dev file # cpack -G DEB (dpkg-shlibdeps)
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix # the 64- and 32-bit Windows builds
  wine wine64 wine32:i386 # Wine to run them (its 32-bit side is of the i386 architecture)
  llvm # llvm-dlltool: the MSVC import library of talmer.dll
  python3-selenium chromium chromium-driver # the printer's panel in a browser
  python3-pytest # the test-suite fixture of examples/pytest
  libbenchmark-dev clang libclang-rt-14-dev # benchmarks; clang and its runtime libraries
)

# talmer_install_packages PACKAGE...
#   Installs those of the packages that are missing: with apt-get as root,
#   through sudo otherwise. A package of another architecture (NAME:ARCH)
#   has its architecture added to dpkg first. Where neither works, names the
#   packages to install by hand and returns 1. Installs nothing when all are
#   there.
talmer_install_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  # The architectures of the missing packages that dpkg doesn't have yet.
  local architectures=() architecture
  for package in "${missing[@]}"; do
    [[ $package == *:* ]] || continue
    architecture=${package##*:}
    [ "$architecture" = "$(dpkg --print-architecture)" ] && continue
    dpkg --print-foreign-architectures | grep -qxF "$architecture" && continue
    [[ " ${architectures[*]} " == *" $architecture "* ]] || architectures+=("$architecture")
  done

  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null || ! sudo -v; then
      echo "Missing packages. Install them as root, then run this again:" >&2
      for architecture in "${architectures[@]}"; do
        echo "  dpkg --add-architecture $architecture" >&2
      done
      echo "  apt-get update && apt-get install ${missing[*]}" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  for architecture in "${architectures[@]}"; do
    echo "Adding the architecture $architecture"
    "${as_root[@]}" dpkg --add-architecture "$architecture" || return 1
  done
  echo "Installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}
