# End-to-end tests of the command framework: they run the built binary and
# check streams and exit statuses.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME cli_e2e
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/cli_e2e.py $<TARGET_FILE:tevra>)
  set_tests_properties(cli_e2e PROPERTIES LABELS e2e TIMEOUT 60)
endif()
if(NOT WIN32)
  add_test(NAME cli_bash_completion
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli_bash_completion.sh $<TARGET_FILE:tevra>)
  set_tests_properties(cli_bash_completion PROPERTIES LABELS e2e TIMEOUT 60)
endif()
