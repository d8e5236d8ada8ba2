# End-to-end tests of the mock data API through `tevra serve` (it takes the
# fixed port 3000, hence the shared lock). The concurrent stress test is the
# unit test MockStressTest; run it under ThreadSanitizer with
#   cmake --preset tsan && cmake --build --preset tsan --target mockapi_test
#   ctest --preset tsan -R MockStress
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME mockapi_serve
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/mockapi_serve.py
                 $<TARGET_FILE:tevra>)
set_tests_properties(mockapi_serve PROPERTIES LABELS e2e TIMEOUT 180
                     RESOURCE_LOCK mockport3000)
add_test(NAME mockapi_trust
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/mockapi_trust.py
                 $<TARGET_FILE:tevra>)
set_tests_properties(mockapi_trust PROPERTIES LABELS e2e TIMEOUT 240
                     RESOURCE_LOCK mockport3000)
