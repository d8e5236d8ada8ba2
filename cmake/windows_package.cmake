# The Windows zip (`tevra_zip`, which scripts/package builds):
#   tevra-<version>-windows-x86_64/
#     tevra.exe                 stripped, everything linked statically
#     README.md
#     tevra_completion.ps1      what `tevra completion powershell` prints
#     licenses/                 the notices of everything linked into tevra.exe
# The completion script is written by tevra.exe itself, run through the
# cross-compiling emulator (Wine).
set(_name tevra-${PROJECT_VERSION}-windows-x86_64)
set(_stage ${PROJECT_BINARY_DIR}/zip/${_name})
set(_zip ${PROJECT_BINARY_DIR}/${_name}.zip)

set(_licenses
    tevra.copyright ${PROJECT_SOURCE_DIR}/packaging/copyright
    curl.copyright ${_curl}/share/licenses/curl.copyright
    libyaml.copyright ${_yaml}/share/licenses/libyaml.copyright
    zlib.copyright /usr/share/doc/libz-mingw-w64-dev/copyright
    boost.copyright /usr/share/doc/libboost1.81-dev/copyright
    nlohmann-json.copyright /usr/share/doc/nlohmann-json3-dev/copyright
    mingw-w64-runtime.copyright /usr/share/doc/mingw-w64-x86-64-dev/copyright
    gcc-runtime.copyright /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)

set(_copy_licenses)
set(_license_sources)
while(_licenses)
  list(POP_FRONT _licenses _file _from)
  list(APPEND _copy_licenses COMMAND ${CMAKE_COMMAND} -E copy ${_from} ${_stage}/licenses/${_file})
  list(APPEND _license_sources ${_from})
endwhile()

add_custom_command(
  OUTPUT ${_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/licenses
  COMMAND ${CMAKE_STRIP} -o ${_stage}/tevra.exe $<TARGET_FILE:tevra>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${_stage}/README.md
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_stage}/tevra_completion.ps1
          -P ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
          -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tevra> completion powershell
  ${_copy_licenses}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip ${_name}
  DEPENDS tevra ${PROJECT_SOURCE_DIR}/README.md ${_license_sources}
          ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
  COMMENT "Writing ${_name}.zip"
  VERBATIM)
add_custom_target(tevra_zip DEPENDS ${_zip})
