# The Debian package "kavix": what `cmake --install` puts in place, under /usr, built by CPack's DEB
# generator from an already built tree (scripts/package). The dependencies on shared libraries come
# from dpkg-shlibdeps; the loopback receiver, a Python script, adds its own.
# Installing (and so packaging) takes the tree as it was built and builds nothing first: the package
# holds exactly what the tests ran, and a tree with a program missing fails to install instead.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(KAVIX_PACKAGE_MAINTAINER "Equipe Kavix para Linux <kavix@zelto.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(KAVIX_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(KAVIX_PACKAGE_DOC share/doc/kavix)

# The copyright file and a changelog where Debian looks for them (gzip -n: no time stamp inside).
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/generated/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/generated/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/generated/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/generated/copyright ${CMAKE_BINARY_DIR}/generated/changelog.gz
        DESTINATION ${KAVIX_PACKAGE_DOC})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavix)
set(CPACK_PACKAGE_VERSION ${KAVIX_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${KAVIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VENDOR Zelto)
# Installed as a system package, under /usr; DESTDIR staging, so install-time paths (the service
# unit's ExecStart) see /usr and not the staging folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-cryptography")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench and factory tools for current and voltage sensor devices")
# CPack puts the summary before it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kavix-Captura drives one current and voltage sensor device on a serial port,
plots its readings live and appends them to a CSV file.
.
Kavix-ServerFabrica, the production server, answers the discovery requests of
networked devices on the factory floor and provisions each through a JSON
command sequence, keeping a record of every device; it runs with its window or
as the system service kavix-serverfabrica (installed, not enabled).
.
Also included: zelto-reg (the settings store), zelto-facts (the machine's
facts), and the simulated sensor, device fleet and web information receiver
used for demonstrations and tests.")
include(CPack)
