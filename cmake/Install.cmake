include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tavik_enc)
install(TARGETS tavik_enc EXPORT tavik_enc
  FILE_SET HEADERS
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tavik_enc
  NAMESPACE tavik_enc::
  FILE tavik_encConfig.cmake
  DESTINATION ${package_dir})
write_basic_package_version_file(tavik_encConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavik_encConfigVersion.cmake DESTINATION ${package_dir})

# Paths relative to the .pc file stay right under `cmake --install --prefix`.
file(RELATIVE_PATH libdir_to_includedir
  "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
configure_file(cmake/tavik_enc.pc.in tavik_enc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavik_enc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
