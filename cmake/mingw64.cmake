# Cross build for 64-bit Windows with Debian's mingw-w64, the programs run
# through Wine. Use: cmake -S . -B build-windows -G Ninja
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix flavour of the compiler: its C++ runtime has std::mutex and
# std::thread, which the win32 flavour of GCC 12 lacks.
set(ZXGIF_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZXGIF_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZXGIF_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZXGIF_MINGW}-windres)
set(CMAKE_OBJDUMP ${ZXGIF_MINGW}-objdump CACHE FILEPATH "objdump for Windows binaries")

set(CMAKE_FIND_ROOT_PATH /usr/${ZXGIF_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime goes inside each module, so that a DLL needs nothing beyond
# the system's own DLLs (KERNEL32, msvcrt, ...) and ours.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs run through Wine in a prefix of the build's own, without menu
# entries, with their output in a file: Wine's helper processes would hold
# CTest's pipe open after the program ends.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)
