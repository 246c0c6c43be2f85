# What `cmake --install` puts under its prefix (the same files as the Linux tarball): the program
# and dv-mcp beside it, its bash completion (what `dv completion bash` prints), its manual pages
# (English, and Chinese under zh_CN), the guides, the licence and the third-party notices.
include(GNUInstallDirs)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/share/completion/dv
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/completion
  COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR}/share/completion/dv
          -P ${CMAKE_SOURCE_DIR}/packaging/run-to-file.cmake -- $<TARGET_FILE:dv> completion bash
  DEPENDS dv ${CMAKE_SOURCE_DIR}/packaging/run-to-file.cmake
  COMMENT "Writing the bash completion"
  VERBATIM)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/share/man/dv.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man
  COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR}/share/man/dv.1.gz
          -P ${CMAKE_SOURCE_DIR}/packaging/run-to-file.cmake -- gzip -9nc ${CMAKE_SOURCE_DIR}/docs/dv.1
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/dv.1 ${CMAKE_SOURCE_DIR}/packaging/run-to-file.cmake
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/share/man/zh_CN/dv.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man/zh_CN
  COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR}/share/man/zh_CN/dv.1.gz
          -P ${CMAKE_SOURCE_DIR}/packaging/run-to-file.cmake -- gzip -9nc
          ${CMAKE_SOURCE_DIR}/docs/zh_CN/dv.1
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/zh_CN/dv.1 ${CMAKE_SOURCE_DIR}/packaging/run-to-file.cmake
  COMMENT "Compressing the Chinese manual page"
  VERBATIM)
add_custom_target(dv_share ALL DEPENDS ${CMAKE_BINARY_DIR}/share/completion/dv
                                       ${CMAKE_BINARY_DIR}/share/man/dv.1.gz
                                       ${CMAKE_BINARY_DIR}/share/man/zh_CN/dv.1.gz)

install(TARGETS dv dv-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/share/completion/dv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_BINARY_DIR}/share/man/dv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# dv-mcp's section is in the same page: `man dv-mcp` opens it.
install(CODE "
  set(_man \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  message(STATUS \"Installing: \${_man}/dv-mcp.1.gz\")
  file(CREATE_LINK dv.1.gz \"\${_man}/dv-mcp.1.gz\" SYMBOLIC)")
install(FILES ${CMAKE_BINARY_DIR}/share/man/zh_CN/dv.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides for the people who use dv (the release puts the same four beside dv.exe).
install(FILES ${CMAKE_SOURCE_DIR}/docs/guide.md ${CMAKE_SOURCE_DIR}/docs/agents.md
              ${CMAKE_SOURCE_DIR}/docs/errors.md ${CMAKE_SOURCE_DIR}/SECURITY.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The notices name the exact packages this build linked, so they are gathered when installing.
install(CODE "
  set(_doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  file(MAKE_DIRECTORY \"\${_doc}\")
  message(STATUS \"Installing: \${_doc}/THIRD_PARTY_NOTICES.txt\")
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/third-party-notices linux
                  OUTPUT_FILE \"\${_doc}/THIRD_PARTY_NOTICES.txt\" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR \"packaging/third-party-notices failed\")
  endif()")
