# Debian packages with CPack (scripts/package builds them into
# build/packages/):
#   libquellor-dal1      the shared library            (component runtime)
#   libquellor-dal-dev   headers, CMake package, .pc   (component development)
#   quellor-dal-tools    quellorctl, schema, demo users (component tools)
# Package dependencies on other libraries come from dpkg-shlibdeps; the
# version is the project's.
#
# QDAL_DEBIAN_DOCS adds what a Debian package carries in
# /usr/share/doc/<package> (copyright, changelog); scripts/package turns it on
# together with CMAKE_INSTALL_PREFIX=/usr.
option(QDAL_DEBIAN_DOCS "Install the Debian copyright and changelog files of each package" OFF)
set(QDAL_PACKAGE_MAINTAINER "quellor-dal developers <quellor-dal@users.noreply.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

set(QDAL_DEB_RUNTIME libquellor-dal${PROJECT_VERSION_MAJOR})
set(QDAL_DEB_DEVELOPMENT libquellor-dal-dev)
set(QDAL_DEB_TOOLS quellor-dal-tools)

if(QDAL_DEBIAN_DOCS)
  # The changelog's date in RFC 2822 form; SOURCE_DATE_EPOCH, when set, gives it.
  string(TIMESTAMP QDAL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  find_program(QDAL_GZIP gzip REQUIRED)
  foreach(component runtime development tools)
    string(TOUPPER ${component} upper)
    set(package ${QDAL_DEB_${upper}})
    set(dir ${PROJECT_BINARY_DIR}/debian-doc/${package})
    set(QDAL_DEB_PACKAGE ${package})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${dir}/changelog @ONLY)
    execute_process(COMMAND ${QDAL_GZIP} -9nf ${dir}/changelog RESULT_VARIABLE gz)
    if(NOT gz EQUAL 0)
      message(FATAL_ERROR "gzip of ${dir}/changelog failed")
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${dir}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME quellor-dal)
set(CPACK_PACKAGE_VENDOR "quellor-dal developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QDAL_PACKAGE_MAINTAINER}")
# Each package's summary is the first line of its description: CPack puts
# the common summary in front of it unless that is CPack's default text.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET quellorctl)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QDAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds our own library in the build tree; the dependency on
# its package comes from the component dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QDAL_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The loader cache is refreshed by dpkg's ldconfig trigger, not by scripts
# of our own. CPack adds postinst and postrm calling ldconfig unless the
# package brings its own: it is given empty ones, which
# cmake/debian/drop-empty-scripts.cmake takes out of the built package, so
# that removing it leaves nothing behind in dpkg's database.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/drop-empty-scripts.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
 "data access layer of the disc-publishing server (shared library)
quellor-dal is the library through which the programs of the networked
disc-publishing server read and change their shared state in PostgreSQL:
publishing jobs and their queues, the discs inside the robot, users and
login, settings, the event log, device status, maintenance counters and
the operator panel's screens.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QDAL_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libpq-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
 "data access layer of the disc-publishing server (development files)
quellor-dal is the library through which the programs of the networked
disc-publishing server read and change their shared state in PostgreSQL.

This package holds the headers, the CMake package (find_package(quellor_dal))
and the pkg-config file (quellor_dal).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${QDAL_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION database)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
 "command-line tool and schema of the disc-publishing server's database
quellorctl shows and drives the state that the quellor-dal library keeps,
through the library's own operations, and loads the schema.

This package holds quellorctl, the SQL schema of both databases with its
description, and a file of demo users (with public passwords, not meant
for a shared server).")

include(CPack)
