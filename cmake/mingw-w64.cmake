# Cross-builds for Windows with MinGW-w64 (the POSIX-threads variant, which
# std::thread needs). TALMER_MINGW_ARCH is the processor: x86_64 (64-bit,
# the default: cmake --preset mingw) or i686 (32-bit: cmake --preset mingw32).
if(NOT TALMER_MINGW_ARCH)
  set(TALMER_MINGW_ARCH x86_64)
endif()
if(NOT TALMER_MINGW_ARCH MATCHES "^(x86_64|i686)$")
  message(FATAL_ERROR "TALMER_MINGW_ARCH=${TALMER_MINGW_ARCH}: x86_64 or i686")
endif()
# The checks of the compiler are projects of their own: they see it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALMER_MINGW_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TALMER_MINGW_ARCH})

set(TALMER_MINGW_PREFIX ${TALMER_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${TALMER_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALMER_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALMER_MINGW_PREFIX}-windres)
set(CMAKE_STRIP ${TALMER_MINGW_PREFIX}-strip CACHE FILEPATH "The strip of the MinGW-w64 tools")
set(CMAKE_OBJCOPY ${TALMER_MINGW_PREFIX}-objcopy CACHE FILEPATH "The objcopy of the MinGW-w64 tools")

set(CMAKE_FIND_ROOT_PATH /usr/${TALMER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread linked in, so that the programs and
# talmer.dll run (also under Wine) without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
