# The Windows build's own checks: tevra.exe imports only Windows' DLLs.
if(NOT WIN32)
  return()
endif()
find_program(TEVRA_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME windows_imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TEVRA_OBJDUMP} -DPROGRAM=$<TARGET_FILE:tevra>
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake)
set_tests_properties(windows_imports PROPERTIES LABELS windows TIMEOUT 60)
