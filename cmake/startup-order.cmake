# dv_startup_order_script(PATH RESULT LINK_OPTIONS...): writes to PATH the linker's own default
# script for a program linked with LINK_OPTIONS, with the sections listed in
# cmake/startup-order.txt placed first in .text, .rodata and .bss, and .fini beside .init, so that
# the code and data a start touches share few pages. Sets RESULT to TRUE when it did; when the
# linker's script does not have the expected form, RESULT is FALSE and nothing is written.
function(dv_startup_order_script path result)
  set(${result} FALSE PARENT_SCOPE)
  set(list_file ${CMAKE_SOURCE_DIR}/cmake/startup-order.txt)
  set(probe ${CMAKE_BINARY_DIR}/startup-order-probe.cpp)
  file(WRITE ${probe} "int main() { return 0; }\n")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${ARGN} -Wl,--verbose ${probe}
            -o ${CMAKE_BINARY_DIR}/startup-order-probe
    OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE status)
  file(REMOVE ${probe} ${CMAKE_BINARY_DIR}/startup-order-probe)
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" script "${verbose}")
  set(script "${CMAKE_MATCH_1}")
  set(text_anchor "    *(.text.unlikely .text.*_unlikely .text.unlikely.*)")
  set(rodata_anchor "  .rodata         : { *(.rodata .rodata.* .gnu.linkonce.r.*) }")
  set(bss_anchor "   *(.bss .bss.* .gnu.linkonce.b.*)")
  set(fini "  .fini           :\n  {\n    KEEP (*(SORT_NONE(.fini)))\n  }\n")
  set(init_end "    KEEP (*(SORT_NONE(.init)))\n  }\n")
  foreach(anchor text_anchor rodata_anchor bss_anchor fini init_end)
    string(FIND "${script}" "${${anchor}}" at)
    if(NOT status EQUAL 0 OR at EQUAL -1)
      message(WARNING "The linker's default script has an unexpected form: "
                     "dv is linked without the start-up order")
      return()
    endif()
  endforeach()

  file(STRINGS ${list_file} sections REGEX "^[.](text|rodata|bss)[.]")
  set(text "    *Scrt1.o(.text .text.*)\n    *crtbeginS.o(.text .text.*)\n")
  string(APPEND text "    *(.text.startup .text.startup.*)\n")
  set(rodata "")
  set(bss "")
  foreach(section IN LISTS sections)
    if(section MATCHES "^[.]text[.]")
      string(APPEND text "    *(${section})\n")
    elseif(section MATCHES "^[.]rodata[.]")
      string(APPEND rodata " *(${section})")
    else()
      string(APPEND bss "   *(${section})\n")
    endif()
  endforeach()
  string(REPLACE "${text_anchor}" "${text}${text_anchor}" script "${script}")
  string(REPLACE "${rodata_anchor}"
         "  .rodata         : {${rodata} *(.rodata .rodata.* .gnu.linkonce.r.*) }" script
         "${script}")
  string(REPLACE "${bss_anchor}" "${bss}${bss_anchor}" script "${script}")
  # .fini runs at exit; beside .init it shares their page instead of faulting in the end of .text.
  string(REPLACE "${fini}" "" script "${script}")
  string(REPLACE "${init_end}" "${init_end}${fini}" script "${script}")
  file(WRITE ${path}.new
       "/* The linker's default script for dv, with the sections of cmake/startup-order.txt\n"
       "   first (cmake/startup-order.cmake writes it). */\n${script}\n")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
  set(${result} TRUE PARENT_SCOPE)
endfunction()
