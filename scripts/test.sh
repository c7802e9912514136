#!/usr/bin/env bash
# Installs what the tests need where it is missing, then runs every test: the
# development build; the release build as a package is made (warnings as
# errors here), the consumer test against its installed tree and its Debian
# package; the same suite under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer; each fuzz target for
# a bounded time (scripts/fuzz.sh); then the 64- and 32-bit Windows builds
# (MinGW-w64) and their zips, whose programs and printer process the
# development build's end-to-end suite drives under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

talmer_install_packages "${talmer_test_packages[@]}"

echo "=== dev"
cmake --workflow --preset dev
echo "=== release"
cmake --preset release -DTALMER_WARNINGS_AS_ERRORS=ON
cmake --build --preset release
echo "=== consumer"
bash scripts/consumer-test.sh build/release
for preset in asan tsan; do
  echo "=== $preset"
  cmake --workflow --preset "$preset"
done

echo "=== fuzz"
bash scripts/fuzz.sh

# talmer.dll of a Windows build exports the functions of talmer.h and nothing
# else, undecorated (cdecl).
check_exports() { # BUILD TRIPLE
  local exported declared
  exported=$("$2-objdump" -p "$1/bin/talmer.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  declared=$(grep -oE '^TALMER_API [^(]*\bFPD_[A-Za-z]+\(' connection/talmer.h |
    grep -oE 'FPD_[A-Za-z]+' | sort)
  if [ "$exported" != "$declared" ]; then
    echo "$1/bin/talmer.dll does not export exactly the functions of talmer.h:" >&2
    diff <(echo "$declared") <(echo "$exported") >&2 || true
    exit 1
  fi
  echo "$1/bin/talmer.dll: $(wc -l <<<"$exported") functions exported, those of talmer.h"
}

# The zip of a Windows build: the programs, talmer.dll (stripped: no debug
# sections, a few MB at most), the GNU and the MSVC import libraries, the
# .def, talmer.h, the README and docs/. Unpacked into DIR.
check_zip() { # BUILD TRIPLE SUFFIX DIR
  local zip=$1/talmer-$version-$3.zip top
  [ -f "$zip" ] || { echo "cpack made no $zip" >&2; exit 1; }
  rm -rf "$4" && mkdir -p "$4" && unzip -q "$zip" -d "$4"
  top=$4/talmer-$version-$3
  local file
  for file in bin/talmer.dll bin/talmer_printer.exe bin/fiscal_menu.exe bin/request_results.exe \
    bin/plain_receipt.exe bin/modem_link.exe bin/status_callback.exe bin/status_event.exe \
    lib/libtalmer.dll.a \
    lib/talmer.def lib/talmer.lib include/talmer.h README.md docs/windows.md \
    docs/virtual-printer.md docs/printer-process.md; do
    [ -f "$top/$file" ] || { echo "$zip lacks $file" >&2; exit 1; }
  done
  for file in "$top"/bin/*; do
    if "$2-objdump" -h "$file" | grep -q '\.debug_'; then
      echo "$zip: $file is not stripped" >&2
      exit 1
    fi
  done
  if [ "$(stat -c %s "$top/bin/talmer.dll")" -gt $((4 * 1024 * 1024)) ]; then
    echo "$zip: talmer.dll is larger than 4 MB" >&2
    exit 1
  fi
  # talmer.lib imports each function of talmer.def from talmer.dll.
  local prefix=__imp_
  [ "$3" = win32 ] && prefix=__imp__ # 32-bit C names begin with an underscore
  for file in $(sed -n 's/^ *\(FPD_[A-Za-z]*\).*/\1/p' "$top/lib/talmer.def"); do
    llvm-nm "$top/lib/talmer.lib" | grep -qw "$prefix$file" ||
      { echo "$zip: talmer.lib lacks $file" >&2; exit 1; }
  done
  echo "$zip: $(unzip -Z1 "$zip" | grep -vc '/$') files checked"
}

version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for build in "mingw x86_64 win64" "mingw32 i686 win32"; do
  read -r preset arch suffix <<<"$build"
  echo "=== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  check_exports "build/$preset" "$arch-w64-mingw32"
  (cd "build/$preset" && cpack -G ZIP)
  check_zip "build/$preset" "$arch-w64-mingw32" "$suffix" "build/$preset/zip"
done

echo "=== wine"
# A Wine prefix of our own, made once; one persistent Wine server for the whole
# suite, so that each program starts in a fraction of a second. The prefix is
# 64-bit and runs 32-bit programs too, with wine32.
export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true # a server left by an interrupted run
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i
  wineserver -w # wineboot's server ends before ours starts
fi
wineserver -p
trap 'wineserver -k || true' EXIT
for build in "mingw x86_64 win64" "mingw32 i686 win32"; do
  read -r preset arch suffix <<<"$build"
  echo "--- $preset under Wine"
  top=build/$preset/zip/talmer-$version-$suffix
  # The library's variables as a harness sets them, with SetEnvironmentVariableW.
  mkdir -p "build/$preset/environment_test"
  TALMER_SIM_TIMESCALE=1000 wine "build/$preset/bin/environment_test.exe" \
    "build/$preset/environment_test"
  # A program of one's own from the zip, linked with MSVC's import library;
  # the 32-bit one compiled with stdcall as its default (-mrtd), which
  # talmer.h's calling convention overrides.
  flags=()
  [ "$arch" = i686 ] && flags=(-mrtd)
  "$arch-w64-mingw32-gcc-posix" -std=c11 -O2 -Wall -Wextra -Wpedantic -Werror "${flags[@]}" \
    -I"$top/include" consumer/receipt.c "$top/lib/talmer.lib" -o "$top/bin/receipt.exe"
  (cd "$top/bin" && TALMER_SIM_TIMESCALE=1000 TALMER_PAPER=receipt.paper wine receipt.exe)
  grep -q "Towar A" "$top/bin/receipt.paper"
  # A program built against a device library of another name gets the virtual
  # printer from talmer.dll copied under that name.
  renamed=build/$preset/renamed
  rm -rf "$renamed" && mkdir -p "$renamed"
  machine=i386:x86-64
  [ "$arch" = i686 ] && machine=i386
  llvm-dlltool -m "$machine" -d "$top/lib/talmer.def" -D device.dll -l "$renamed/device.lib"
  "$arch-w64-mingw32-gcc-posix" -std=c11 -O2 -I"$top/include" consumer/receipt.c \
    "$renamed/device.lib" -o "$renamed/receipt.exe"
  cp "$top/bin/talmer.dll" "$renamed/device.dll"
  (cd "$renamed" && TALMER_SIM_TIMESCALE=1000 TALMER_PAPER=receipt.paper wine receipt.exe)
  grep -q "Towar A" "$renamed/receipt.paper"
  # The Windows programs against the Windows printer process. Wine's own
  # loader of the bitness runs the printer in the process that the tests
  # signal (wine alone starts a 64-bit one in another).
  export TALMER_E2E_PRINTER_PROGRAM=$PWD/build/$preset/bin/talmer_printer.exe
  export TALMER_E2E_PRINTER_RUNNER=/usr/lib/wine/wine64
  [ "$arch" = i686 ] && TALMER_E2E_PRINTER_RUNNER=/usr/lib/wine/wine
  TALMER_E2E_BINDIR="$PWD/build/$preset/bin" TALMER_E2E_RUNNER=wine TALMER_E2E_EXE_SUFFIX=.exe \
    ctest --test-dir build/dev -L e2e --output-on-failure -j2 --timeout 300 --no-tests=error
  # The Linux programs against it, and its panel in the browser.
  ctest --test-dir build/dev -L 'e2e|browser' -R '^link/|^Printer|panel' \
    --output-on-failure -j2 --timeout 300 --no-tests=error
  unset TALMER_E2E_PRINTER_PROGRAM TALMER_E2E_PRINTER_RUNNER
done
