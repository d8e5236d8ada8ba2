# What `cmake --install` puts in place: the binary, its manual page and
# shell completions, and its documentation. The page and the completions are
# written at build time by the built binaries themselves, so they always
# match the command table.
include(GNUInstallDirs)

# The newest entry of packaging/changelog is this release: its version must be
# the project's, and its date is the manual page's.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _entries REGEX "^tevra \\(")
list(GET _entries 0 _newest)
string(REGEX REPLACE "^tevra \\(([^)]*)\\).*" "\\1" _changelog_version "${_newest}")
if(NOT _changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog starts with version ${_changelog_version}, "
                      "the project is ${PROJECT_VERSION}: add an entry for this release")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _trailers REGEX "^ -- ")
list(GET _trailers 0 _trailer)
string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) " _ "${_trailer}")
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months "${CMAKE_MATCH_2}" _month)
if(_month LESS 0)
  message(FATAL_ERROR "packaging/changelog: no date in \"${_trailer}\"")
endif()
math(EXPR _month "${_month} + 1")
string(LENGTH "${_month}" _len)
if(_len EQUAL 1)
  set(_month "0${_month}")
endif()
string(LENGTH "${CMAKE_MATCH_1}" _len)
set(_day "${CMAKE_MATCH_1}")
if(_len EQUAL 1)
  set(_day "0${_day}")
endif()
set(TEVRA_RELEASE_DATE "${CMAKE_MATCH_3}-${_month}-${_day}")

set(_gen ${PROJECT_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${_gen}/tevra.1
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_gen}/tevra.1 -P ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
          -- $<TARGET_FILE:tevra_man> ${TEVRA_RELEASE_DATE}
  DEPENDS tevra_man ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
  COMMENT "Writing the manual page"
  VERBATIM)
set(_generated ${_gen}/tevra.1)
foreach(_shell_file bash:completions/tevra zsh:_tevra fish:tevra.fish)
  string(REPLACE ":" ";" _pair ${_shell_file})
  list(GET _pair 0 _shell)
  list(GET _pair 1 _file)
  add_custom_command(
    OUTPUT ${_gen}/${_file}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_gen}/${_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
            -- $<TARGET_FILE:tevra> completion ${_shell}
    DEPENDS tevra ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
    COMMENT "Writing the ${_shell} completion"
    VERBATIM)
  list(APPEND _generated ${_gen}/${_file})
endforeach()
file(MAKE_DIRECTORY ${_gen}/completions)
add_custom_target(tevra_docs ALL DEPENDS ${_generated})

install(TARGETS tevra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_gen}/tevra.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/completions/tevra
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# zsh finds a system package's functions (the .deb installs under /usr) in
# vendor-completions, Debian's folder for them, and everything installed
# under another prefix (/usr/local, /opt/...) in that prefix's site-functions,
# zsh's own folder for local additions. The prefix is only known when
# installing (--prefix, or CPack's staging folder ending in /usr), so the
# choice is made then.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
    set(_tevra_zsh_dir vendor-completions)
  else()
    set(_tevra_zsh_dir site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${_tevra_zsh_dir}\"
       TYPE FILE FILES \"${_gen}/_tevra\")
")
# fish reads vendor_completions.d under each folder of XDG_DATA_DIRS, which
# by default holds /usr/local/share and /usr/share.
install(FILES ${_gen}/tevra.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_SOURCE_DIR}/packaging/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
