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

# The DLLs that are not among Windows' known DLLs (which the loader takes from the system
# directory whatever the search order) are linked for loading at their first use, so that the
# program loads them itself from the system directory only (platform_windows.cpp): a DLL of the
# same name beside dv.exe would otherwise be loaded before main runs. shell32 and ole32 are known
# DLLs, linked so too because only the state directory's fallback calls them: start-up does not
# load them. The delay-load import libraries are made here from MinGW's import libraries.
set(DV_DELAY_LOADED bcrypt crypt32 secur32 iphlpapi shell32 ole32)
find_program(DV_MINGW_NM ${DV_MINGW_TRIPLE}-nm REQUIRED)
find_program(DV_MINGW_DLLTOOL ${DV_MINGW_TRIPLE}-dlltool REQUIRED)
set(_delay_dir ${CMAKE_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${_delay_dir})
set(DV_DELAY_LIBRARIES)
foreach(_dll IN LISTS DV_DELAY_LOADED)
  find_library(DV_IMPORT_${_dll} NAMES lib${_dll}.a REQUIRED)
  execute_process(COMMAND ${DV_MINGW_NM} --defined-only ${DV_IMPORT_${_dll}}
                  OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" _functions "${_symbols}")
  list(TRANSFORM _functions REPLACE "^[0-9a-f]+ T " "")
  list(REMOVE_DUPLICATES _functions)
  list(JOIN _functions "\n" _exports)
  file(WRITE ${_delay_dir}/${_dll}.def "LIBRARY ${_dll}.dll\nEXPORTS\n${_exports}\n")
  execute_process(COMMAND ${DV_MINGW_DLLTOOL} --def ${_delay_dir}/${_dll}.def --dllname ${_dll}.dll
                          --output-delaylib ${_delay_dir}/lib${_dll}-delay.a
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND DV_DELAY_LIBRARIES ${_delay_dir}/lib${_dll}-delay.a)
endforeach()
# libcurl names some of them for its own use: it gets the same libraries.
get_target_property(_curl_links CURL::libcurl INTERFACE_LINK_LIBRARIES)
foreach(_dll IN LISTS DV_DELAY_LOADED)
  list(TRANSFORM _curl_links REPLACE "^(\\$<LINK_ONLY:)?${_dll}>?$" "${_delay_dir}/lib${_dll}-delay.a")
endforeach()
set_property(TARGET CURL::libcurl PROPERTY INTERFACE_LINK_LIBRARIES "${_curl_links}")

set(DV_WINDOWS_LIBRARIES re2::re2 CURL::libcurl ${DV_ZLIB_LIBRARY}
    ${DV_DELAY_LIBRARIES} advapi32 ws2_32)

# dv.exe's version resource and application manifest (packaging/windows/).
enable_language(RC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/dv.exe.manifest.in
               ${CMAKE_BINARY_DIR}/generated/dv.exe.manifest @ONLY)
set(DV_RC_NAME dv)
set(DV_RC_DESCRIPTION "dv - command-line client for the Dravon customer API")
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/dv.rc.in ${CMAKE_BINARY_DIR}/generated/dv.rc
               @ONLY)
set(DV_WINDOWS_RESOURCES ${CMAKE_BINARY_DIR}/generated/dv.rc)
# dv-mcp.exe: the same manifest, its own name.
set(DV_RC_NAME dv-mcp)
set(DV_RC_DESCRIPTION "dv-mcp - Model Context Protocol server for dv")
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/dv.rc.in
               ${CMAKE_BINARY_DIR}/generated/dv-mcp.rc @ONLY)
set(DV_WINDOWS_MCP_RESOURCES ${CMAKE_BINARY_DIR}/generated/dv-mcp.rc)
