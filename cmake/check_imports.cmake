# Fails unless the Windows program imports only DLLs that every Windows 10
# has: the C++ runtime, winpthread, libcurl, libyaml and zlib must all be
# linked in.
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<file.exe> -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE _dump RESULTS_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${_status}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" _lines "${_dump}")
set(_system advapi32 bcrypt crypt32 gdi32 iphlpapi kernel32 msvcrt mswsock ntdll ole32
            oleaut32 rpcrt4 secur32 shell32 shlwapi user32 userenv version wldap32 ws2_32)
set(_bad)
foreach(_line ${_lines})
  string(REPLACE "DLL Name: " "" _dll "${_line}")
  string(TOLOWER "${_dll}" _name)
  string(REGEX REPLACE "\\.dll$" "" _name "${_name}")
  message(STATUS "imports ${_dll}")
  if(NOT _name IN_LIST _system AND NOT _name MATCHES "^api-ms-win-")
    list(APPEND _bad ${_dll})
  endif()
endforeach()
if(NOT _lines)
  message(FATAL_ERROR "no DLL imports found in ${PROGRAM}")
endif()
if(_bad)
  message(FATAL_ERROR "${PROGRAM} imports DLLs that Windows does not ship: ${_bad}")
endif()
