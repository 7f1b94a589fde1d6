# Cross-building the released Windows programs, 32-bit, with the mingw-w64
# compilers of the build machine's distribution:
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# One VEXORED.EXE and one KELVEXRO.EXE serve 32-bit Windows, where DOS doors
# run natively, and 64-bit Windows alike. The "win32" thread model keeps
# the threading library (and its newer system calls) out of the programs,
# which use no threads; everything is linked statically, so that the
# programs import only system DLLs. Where wine is installed, it runs the
# test programs of the build (test discovery, ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VEXORED_MINGW i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VEXORED_MINGW}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VEXORED_MINGW}-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VEXORED_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXORED_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VEXORED_WINE NAMES wine)
if(VEXORED_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXORED_WINE})
endif()
