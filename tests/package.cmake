# The installed tool: `cmake --install` into a temporary DESTDIR, and the
# Debian package CPack builds from this tree. Neither installs on the machine.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(_name install deb)
  add_test(NAME package_${_name}
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/package_${_name}.py
                   ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_COMMAND})
  set_tests_properties(package_${_name} PROPERTIES LABELS package TIMEOUT 600)
endforeach()
