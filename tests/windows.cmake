# The Windows build's own checks: tevra.exe imports only Windows' DLLs, and
# what only Windows has (the registry's content types) end to end.
if(NOT WIN32)
  return()
endif()
find_program(TEVRA_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME windows_imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TEVRA_OBJDUMP} -DPROGRAM=$<TARGET_FILE:tevra>
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake)
set_tests_properties(windows_imports PROPERTIES LABELS windows TIMEOUT 60)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME windows_e2e
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/windows_e2e.py
                 $<TARGET_FILE:tevra>)
set_tests_properties(windows_e2e PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK mockport3000)
