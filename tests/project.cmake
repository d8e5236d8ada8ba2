# End-to-end tests of the project-folder commands (link, unlink, init and the
# starter files), run against the built binary in fresh folders.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(_name link init starter_js)
  add_test(NAME project_${_name}
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/project_${_name}.py
                   $<TARGET_FILE:tevra>)
  set_tests_properties(project_${_name} PROPERTIES LABELS e2e TIMEOUT 120)
endforeach()
# Hostile project files (links out of the folder, FIFOs, devices, oversized
# files) against deploy --dry-run, link, unlink and serve; serve takes the
# mock's fixed port 3000, hence the shared lock.
add_test(NAME project_hostile_files
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/project_hostile_files.py)
set_tests_properties(project_hostile_files PROPERTIES
                     ENVIRONMENT "TEVRA_BINARY=$<TARGET_FILE:tevra>"
                     LABELS e2e TIMEOUT 300 RESOURCE_LOCK mockport3000)
