# Cross-building the Windows programs (64-bit) with the mingw-w64 compilers
# of the build machine's distribution:
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs are linked statically, so that VEXORED.EXE and KELVEXRO.EXE
# run on a bare Windows without the compiler's DLLs. Where wine is
# installed, it runs the test programs of the build (test discovery, ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXORED_MINGW x86_64-w64-mingw32)
# The "posix" thread model gives std::thread and std::mutex to the tests.
find_program(CMAKE_C_COMPILER NAMES ${VEXORED_MINGW}-gcc-posix ${VEXORED_MINGW}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VEXORED_MINGW}-g++-posix ${VEXORED_MINGW}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VEXORED_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXORED_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VEXORED_WINE NAMES wine wine64)
if(VEXORED_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXORED_WINE})
endif()
