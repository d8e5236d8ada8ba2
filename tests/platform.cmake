# End-to-end tests of login, deploy and list: the built binary against the
# stand-in platform (tests/standin_testlib.py) on 127.0.0.1, with a fresh
# HOME whose settings point api_url at it.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(_name login deploy list names api_url)
  add_test(NAME platform_${_name}
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/platform_${_name}.py)
  set_tests_properties(platform_${_name} PROPERTIES
                       ENVIRONMENT "TEVRA_BINARY=$<TARGET_FILE:tevra>"
                       LABELS e2e TIMEOUT 300)
endforeach()
