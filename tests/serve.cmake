# End-to-end tests of `tevra serve`: the website server as curl and a real
# browser see it, what it refuses to give away (trust) and how it holds up
# under idle connections (trust_load), the opt-in flags --watch, --poll, --spa and
# --api-delay (preview_flags) and live reload in a real browser
# (live_browser), and the command's start-up errors and
# orderly stop. Each starts the mock API on its fixed port 3000, hence the
# shared lock.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(_name website lifecycle browser trust trust_load preview_flags live_browser)
  add_test(NAME serve_${_name}
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/serve_${_name}.py
                   $<TARGET_FILE:tevra>)
  set_tests_properties(serve_${_name} PROPERTIES LABELS e2e TIMEOUT 180
                       RESOURCE_LOCK mockport3000)
endforeach()
# Previews on ports of their own (--api-port, port 0), the network address
# of a wildcard bind in a network namespace of its own, and 404.html. None
# takes the host's port 3000.
add_test(NAME serve_network
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/serve_network.py
                 $<TARGET_FILE:tevra>)
set_tests_properties(serve_network PROPERTIES LABELS e2e TIMEOUT 240)
