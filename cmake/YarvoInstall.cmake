# Installation: the libraries with their SONAMEs (and static archives when
# built), the headers under include/yarvo12/, a pkg-config file per library,
# a CMake package with imported targets (find_package(Yarvo12) gives
# Yarvo12::yarvo12, Yarvo12::ythread and Yarvo12::ymodule, and with both
# kinds built also Yarvo12::yarvo12_static and so on), and the license,
# news and README under share/doc/yarvo12/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(YARVO_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/yarvo12)
set(YARVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Yarvo12)

get_property(libraries GLOBAL PROPERTY YARVO_LIBRARIES)
install(TARGETS ${libraries} EXPORT Yarvo12Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${YARVO_INCLUDE_SUBDIR})
get_property(headers GLOBAL PROPERTY YARVO_PUBLIC_HEADERS)
install(FILES ${headers} DESTINATION ${YARVO_INCLUDE_SUBDIR} COMPONENT Development)

# pkg-config files. Requires: the pkg-config modules a library builds on;
# Libs.private: what a static link also needs.
function(yarvo_install_pkg_config name description requires libs_private)
  set(PC_NAME ${name})
  set(PC_DESCRIPTION ${description})
  set(PC_REQUIRES ${requires})
  set(PC_LIBS_PRIVATE ${libs_private})
  # Relative to the .pc file, so the installed tree can move; absolute
  # when the folders were given so.
  if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
    set(PC_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
    set(PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR}/yarvo12)
  else()
    file(RELATIVE_PATH to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    set(PC_PREFIX "\${pcfiledir}/${to_prefix}")
    set(PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(PC_INCLUDEDIR "\${prefix}/${YARVO_INCLUDE_SUBDIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endfunction()

list(TRANSFORM CMAKE_DL_LIBS PREPEND -l OUTPUT_VARIABLE dl_flags)
yarvo_install_pkg_config(yarvo12 "General-purpose utility library" "" "-lstdc++")
yarvo_install_pkg_config(ythread "Thread support for yarvo12" "yarvo12" "-pthread")
yarvo_install_pkg_config(ymodule "Run-time module loading for yarvo12" "yarvo12"
                         "${dl_flags}")

install(EXPORT Yarvo12Targets NAMESPACE Yarvo12::
        DESTINATION ${YARVO_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/templates/Yarvo12Config.cmake.in
  ${PROJECT_BINARY_DIR}/Yarvo12Config.cmake
  INSTALL_DESTINATION ${YARVO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Yarvo12ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Yarvo12Config.cmake
              ${PROJECT_BINARY_DIR}/Yarvo12ConfigVersion.cmake
        DESTINATION ${YARVO_CMAKE_DIR} COMPONENT Development)

install(FILES LICENSE NEWS.md README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documentation)
