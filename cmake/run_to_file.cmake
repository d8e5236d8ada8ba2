# Runs a command and keeps its standard output in a file; fails the build
# step when the command fails, leaving no half-written file behind.
#
#   cmake -DOUTPUT=<file> -P run_to_file.cmake -- <program> [args...]
set(_command)
set(_seen_separator FALSE)
math(EXPR _last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${_last})
  if(_seen_separator)
    list(APPEND _command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(_seen_separator TRUE)
  endif()
endforeach()
if(NOT OUTPUT OR NOT _command)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=<file> -P run_to_file.cmake -- <program> [args...]")
endif()

execute_process(COMMAND ${_command}
                OUTPUT_FILE "${OUTPUT}.tmp"
                RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${_command} failed: ${_status}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
