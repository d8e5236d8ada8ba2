# The Windows build's own checks: tevra.exe imports only Windows' DLLs, and
# what only Windows has end to end: the double-click notice, roots on a
# drive, the registry's content types and a preview session under Wine.
if(NOT WIN32)
  return()
endif()
find_program(TEVRA_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME windows_imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TEVRA_OBJDUMP} -DPROGRAM=$<TARGET_FILE:tevra>
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake)
set_tests_properties(windows_imports PROPERTIES LABELS windows TIMEOUT 60)

# A stand-in for the file manager, named explorer.exe, for the double-click
# notice; in a folder of its own, beside nothing else.
enable_language(C)
add_executable(explorer_launcher ${PROJECT_SOURCE_DIR}/tests/windows/explorer_launcher.c)
set_target_properties(explorer_launcher PROPERTIES
                      OUTPUT_NAME explorer
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/explorer_launcher)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME windows_e2e
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/windows_e2e.py
                 $<TARGET_FILE:tevra>)
set_tests_properties(windows_e2e PROPERTIES LABELS e2e TIMEOUT 240 RESOURCE_LOCK mockport3000
                     ENVIRONMENT "TEVRA_EXPLORER_LAUNCHER=$<TARGET_FILE:explorer_launcher>")
