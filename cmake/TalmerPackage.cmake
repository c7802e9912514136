# cpack -G DEB in the build folder: one Debian package, talmer, with all that
# cmake --install puts (under /usr). Its dependencies come from
# dpkg-shlibdeps; its shlibs file tells other packages' builds about
# libtalmer.so.1. Of a build with debug information (the preset release) the
# binaries are stripped, their debug information in talmer-dbgsym (a .ddeb).
#
# cpack -G ZIP in a Windows build folder (the presets mingw and mingw32):
# talmer-VERSION-win64.zip or talmer-VERSION-win32.zip, the same files with
# the binaries stripped.
set(TALMER_PACKAGE_MAINTAINER "Talmer maintainers <maintainers@users.noreply.c-seed-d8624322.example>"
    CACHE STRING "The Debian package's maintainer")

set(CPACK_PACKAGE_NAME talmer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Fiscal receipt printer programs and a virtual printer library")
set(CPACK_PACKAGE_DESCRIPTION
    "Six console programs that drive a fiscal receipt printer through its device
library, and libtalmer, that library as a virtual printer simulated in
process, so that the programs and point-of-sale software can be run and
tested without the hardware. With talmer.h, a pkg-config file and a CMake
package to link against it.")
set(CPACK_PACKAGE_CONTACT ${TALMER_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TALMER_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
