# The libraries of the Windows build (cmake/mingw-w64-x86_64.cmake), under
# the same target names the Linux build gets from pkg-config and
# find_package, so the subsystems link them without knowing which system
# they are built for.
#
#  - Boost (Asio, Beast) and nlohmann/json are header-only: a folder under the
#    build tree links to just the `boost` and `nlohmann` folders of the build
#    machine's headers, so nothing else of /usr/include is ever seen.
#  - libcurl (Schannel) and libyaml are the static builds scripts/windows-deps
#    makes from Debian's source packages, in build/windows-deps.
#  - zlib is the MinGW sysroot's (libz-mingw-w64-dev).
#  - Everything, the C++ runtime and winpthread included, is linked
#    statically, so tevra.exe imports only Windows' own DLLs.

set(TEVRA_HOST_INCLUDE /usr/include CACHE PATH
    "Where the build machine's boost and nlohmann header folders are")
set(TEVRA_WINDOWS_DEPS ${PROJECT_SOURCE_DIR}/build/windows-deps CACHE PATH
    "Where scripts/windows-deps installed libcurl and libyaml")

set(_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_headers})
foreach(_dir boost nlohmann)
  if(NOT EXISTS ${TEVRA_HOST_INCLUDE}/${_dir})
    message(FATAL_ERROR "${TEVRA_HOST_INCLUDE}/${_dir} is missing (scripts/install-deps)")
  endif()
  file(CREATE_LINK ${TEVRA_HOST_INCLUDE}/${_dir} ${_headers}/${_dir} SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_headers})

# One install prefix per package, named <package>-<Debian version>.
function(tevra_windows_dep var package)
  file(GLOB _prefixes LIST_DIRECTORIES true ${TEVRA_WINDOWS_DEPS}/${package}-*)
  list(FILTER _prefixes EXCLUDE REGEX "/src$")
  foreach(_p ${_prefixes})
    if(EXISTS ${_p}/.built)
      set(${var} ${_p} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No Windows build of ${package} in ${TEVRA_WINDOWS_DEPS}: "
                      "run scripts/windows-deps first")
endfunction()

tevra_windows_dep(_curl curl)
add_library(tevra::curl STATIC IMPORTED)
set_target_properties(tevra::curl PROPERTIES IMPORTED_LOCATION ${_curl}/lib/libcurl.a)
target_include_directories(tevra::curl SYSTEM INTERFACE ${_curl}/include)
target_compile_definitions(tevra::curl INTERFACE CURL_STATICLIB)
target_link_libraries(tevra::curl INTERFACE /usr/x86_64-w64-mingw32/lib/libz.a
                      ws2_32 crypt32 secur32 bcrypt advapi32)

tevra_windows_dep(_yaml libyaml)
add_library(tevra::yaml STATIC IMPORTED)
set_target_properties(tevra::yaml PROPERTIES IMPORTED_LOCATION ${_yaml}/lib/libyaml.a)
target_include_directories(tevra::yaml SYSTEM INTERFACE ${_yaml}/include)
target_compile_definitions(tevra::yaml INTERFACE YAML_DECLARE_STATIC)

# Windows 10 and later; <windows.h> without min/max macros and rarely used
# parts; Winsock for Asio, the registry (advapi32).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
link_libraries(ws2_32 mswsock bcrypt crypt32 secur32 iphlpapi advapi32)
add_link_options(-static -static-libgcc -static-libstdc++)

