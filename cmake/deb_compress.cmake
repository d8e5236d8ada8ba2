# Run by CPack on the staged files before it builds the package: Debian
# keeps manual pages and changelogs compressed.
file(GLOB_RECURSE _staged LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(_file ${_staged})
  if(NOT _file MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9n "${_file}" RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "gzip ${_file}: ${_status}")
    endif()
  endif()
endforeach()
