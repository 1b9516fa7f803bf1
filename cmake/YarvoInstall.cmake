# Installation: libraries with their SONAMEs, headers (the C++ layer too)
# under include/yarvo12/,
# a pkg-config file per library and a CMake package with imported targets
# (find_package(Yarvo12) gives Yarvo12::yarvo12, Yarvo12::ythread and
# Yarvo12::ymodule).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(YARVO_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/yarvo12)

# pc_requires: the pkg-config modules the library builds on; extra_libs:
# what a static user would also link.
function(yarvo_install_library target header pc_description pc_requires extra_libs)
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${YARVO_INCLUDE_SUBDIR}>)
  install(TARGETS ${target} EXPORT Yarvo12Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    NAMELINK_COMPONENT Development)
  install(FILES ${header} DESTINATION ${YARVO_INCLUDE_SUBDIR})
  # A C++ layer beside the C header (yarvo.hpp beside yarvo.h) goes with it.
  string(REGEX REPLACE "\\.h$" ".hpp" cxx_header ${header})
  if(EXISTS ${cxx_header})
    install(FILES ${cxx_header} DESTINATION ${YARVO_INCLUDE_SUBDIR})
  endif()
  set(PC_NAME ${target})
  set(PC_DESCRIPTION ${pc_description})
  set(PC_REQUIRES ${pc_requires})
  set(PC_LIBS_PRIVATE ${extra_libs})
  # Relative to the .pc file, so the installed tree can move.
  file(RELATIVE_PATH PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

function(yarvo_install_package)
  install(EXPORT Yarvo12Targets NAMESPACE Yarvo12::
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Yarvo12)
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/templates/Yarvo12Config.cmake.in
    ${PROJECT_BINARY_DIR}/Yarvo12Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Yarvo12)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/Yarvo12ConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/Yarvo12Config.cmake
                ${PROJECT_BINARY_DIR}/Yarvo12ConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Yarvo12)
endfunction()
