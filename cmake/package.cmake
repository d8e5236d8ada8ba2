# The Debian package (scripts/package runs CPack): what `cmake --install`
# installs, under /usr, with a stripped binary, the manual page and the
# changelog compressed, and run-time dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tevra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tevra Deploy")
set(CPACK_PACKAGE_CONTACT "Tevra Deploy <support@tevra.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publish static websites to Tevra Deploy")
set(CPACK_PACKAGE_DESCRIPTION
    "tevra publishes a folder of static web files (HTML, CSS, JavaScript, JSON,
images, fonts) as a website on the Tevra Deploy hosting platform. It also
previews the folder locally, beside a mock of the platform's data API, and
writes a starter project to begin with.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_compress.cmake)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)

include(CPack)
