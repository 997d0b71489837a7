# What `cmake --install` gives besides the libraries, which install themselves: the public headers, a CMake package
# with Marvane::marvane, Marvane::host and Marvane::hvrealt, and the same three for pkg-config.

include(CMakePackageConfigHelpers)

install(DIRECTORY include/ platform/host/include/ platform/halvex/include/ TYPE INCLUDE)

set_target_properties(marvane_headers PROPERTIES EXPORT_NAME headers)
set_target_properties(marvane_host PROPERTIES EXPORT_NAME host)
install(TARGETS marvane_headers EXPORT Marvane INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Marvane)
install(EXPORT Marvane NAMESPACE Marvane:: FILE MarvaneConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(MarvaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MarvaneConfigVersion.cmake DESTINATION ${package_dir})

# The paths are relative to the file itself, so the prefix may be chosen at install time.
function(marvane_install_pkgconfig name library description)
  file(RELATIVE_PATH includes ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  configure_file(cmake/pkgconfig.in ${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

marvane_install_pkgconfig(marvane marvane "${PROJECT_DESCRIPTION}")
marvane_install_pkgconfig(marvane-host marvane_host "Sockets and threads for a Marvane host that has none to lend")
marvane_install_pkgconfig(marvane-hvrealt hvrealt "Publish-subscribe sessions in a Marvane host's own process")
