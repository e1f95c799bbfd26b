# What `cmake --install` puts where, and the Debian packages made from it with `cpack -G DEB`.
# Every destination is relative to the prefix, so an install into any prefix and the packages agree.
#
#   component "runtime" (package tavoline):      programs, the libraries, the example project,
#                                                 the systemd units
#   component "dev"     (package tavoline-dev):  headers, CMake package files, tavoline.pc
include(CMakePackageConfigHelpers)

set(TAVOLINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tavoline)
set(TAVOLINE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tavoline)

# The example project as installed data; in the build tree the same place points at the source's
# example, so programs find it the same way in both.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/example/project DESTINATION ${TAVOLINE_DATA_DIR}/example
  COMPONENT runtime PATTERN log EXCLUDE)
cmake_path(ABSOLUTE_PATH TAVOLINE_BIN_TO_DATA BASE_DIRECTORY ${TAVOLINE_BUILD_BINDIR} NORMALIZE
  OUTPUT_VARIABLE TAVOLINE_BUILD_DATADIR)
file(MAKE_DIRECTORY ${TAVOLINE_BUILD_DATADIR})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/example ${TAVOLINE_BUILD_DATADIR}/example SYMBOLIC)

install(TARGETS Tavoline tavoline_modbus EXPORT TavolineTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
get_property(TAVOLINE_PUBLIC_HEADERS GLOBAL PROPERTY TAVOLINE_PUBLIC_HEADERS)
install(FILES ${TAVOLINE_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavoline COMPONENT dev)

install(EXPORT TavolineTargets NAMESPACE Tavoline:: DESTINATION ${TAVOLINE_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TavolineConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavolineConfig.cmake INSTALL_DESTINATION ${TAVOLINE_CMAKE_DIR})
# Before 1.0 only the same minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavolineConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TavolineConfig.cmake ${PROJECT_BINARY_DIR}/TavolineConfigVersion.cmake
  DESTINATION ${TAVOLINE_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so the file is right in any prefix.
file(RELATIVE_PATH TAVOLINE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TAVOLINE_PC_TO_PREFIX "${TAVOLINE_PC_TO_PREFIX}")
set(TAVOLINE_LIBRARY_FILE "$<TARGET_LINKER_FILE_NAME:Tavoline>")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavoline.pc.in ${PROJECT_BINARY_DIR}/tavoline.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tavoline.pc INPUT ${PROJECT_BINARY_DIR}/tavoline.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/tavoline.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# systemd units, written at install time so that ExecStart names the program in the prefix the
# files are installed to (a package's prefix included).
install(CODE "
  set(TAVOLINE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  foreach(unit tavoline-plcsim.service tavoline-panel.service)
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/systemd/\${unit}.in\"
                   \"${PROJECT_BINARY_DIR}/systemd/\${unit}\" @ONLY)
  endforeach()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE FILES
       \"${PROJECT_BINARY_DIR}/systemd/tavoline-plcsim.service\"
       \"${PROJECT_BINARY_DIR}/systemd/tavoline-panel.service\")
" COMPONENT runtime)

set(CPACK_PACKAGE_NAME tavoline)
set(CPACK_PACKAGE_VENDOR "Tavoline")
set(CPACK_PACKAGE_CONTACT "Tavoline maintainers <maintainers@tavoline.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Maintenance display of a machine's operator panel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tavoline)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# Besides the libraries found by dpkg-shlibdeps: the panel's fonts (Latin and Arabic texts, and
# libwmf's standard fonts for the footer's metafiles).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-noto-core, fonts-urw-base35")
# `tavoline presets import` reads an existing .mdb file through mdbtools.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "mdbtools")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TAVOLINE_BUILD_LIBDIR})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME tavoline-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "tavoline (= ${PROJECT_VERSION}), nlohmann-json3-dev")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Tavoline operator panel, command-line tool and library")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Tavoline headers, CMake package and pkg-config file for host applications")
include(CPack)
