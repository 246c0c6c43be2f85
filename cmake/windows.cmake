# The Windows build. dv.exe and the test binary are linked statically (C and C++ runtimes,
# threads, RE2, libcurl on Schannel, zlib), so they need only DLLs that come with Windows.
# scripts/build-windows cross-builds the dependencies and passes their prefix.

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Static runtimes; an 8 MiB main-thread stack instead of Windows' 1 MiB default; no link time
# stamp in the headers, so a build is the same bytes each time. Release builds drop unused
# sections and the runtime libraries' debugging information.
add_link_options(-static -Wl,--stack,8388608 -Wl,--no-insert-timestamp
                 $<$<CONFIG:Release>:-Wl,--gc-sections> $<$<CONFIG:Release>:-s>)

find_library(DV_ZLIB_LIBRARY NAMES libz.a REQUIRED)
# libcurl's package configuration looks zlib up again: keep it on the static library.
set(ZLIB_LIBRARY ${DV_ZLIB_LIBRARY} CACHE FILEPATH "zlib for the static libcurl" FORCE)
find_package(re2 CONFIG REQUIRED)
find_package(CURL CONFIG REQUIRED)

set(DV_WINDOWS_LIBRARIES re2::re2 CURL::libcurl ${DV_ZLIB_LIBRARY}
    bcrypt crypt32 advapi32 ws2_32 secur32 iphlpapi)

# dv.exe's version resource and application manifest (packaging/windows/).
enable_language(RC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/dv.exe.manifest.in
               ${CMAKE_BINARY_DIR}/generated/dv.exe.manifest @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/dv.rc.in ${CMAKE_BINARY_DIR}/generated/dv.rc
               @ONLY)
set(DV_WINDOWS_RESOURCES ${CMAKE_BINARY_DIR}/generated/dv.rc)
