# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (the POSIX threading variant,
# so that std::thread and std::mutex work without extra libraries).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(DV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${DV_MINGW_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${DV_MINGW_TRIPLE}-gcc-ranlib-posix)

# Headers and libraries come only from the MinGW sysroot and from DV_WINDOWS_PREFIX (where
# scripts/build-windows installs the cross-built dependencies), never from the host; build
# tools come from the host.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DV_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${DV_MINGW_TRIPLE} ${DV_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine when CMake or CTest needs to run them.
find_program(DV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT DV_WINE)
  find_program(DV_WINE NAMES wine64 wine)
endif()
if(DV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DV_WINE})
endif()
