# Installing halvex-key as a tool: the program in PREFIX/bin and the effect module it loads in
# PREFIX/lib/halvex-key, the place the program looks for it from its own (so a prefix can be
# moved or unpacked anywhere), with the image library halvex_images.so beside it. Everything
# else it loads at run time comes from the system's packages, which the Debian package names as
# its dependencies:
#
#     cmake --install build --prefix /opt/halvex-key
#     cpack --config build/CPackConfig.cmake -B build/package    # halvex-key_<version>_amd64.deb
if(TARGET halvex-key AND TARGET halvex_key)
  install(TARGETS halvex-key RUNTIME DESTINATION bin)
  # Must match kInstalledModuleFolder in cli/include/halvex/cli/effect_session.h. The image
  # library the program loads on first use lies beside the module.
  install(TARGETS halvex_key halvex_images LIBRARY DESTINATION lib/halvex-key)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvex-key)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvex Key")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Keying effect: extracts an object from an image based on inside and outside paths")
set(CPACK_PACKAGE_DESCRIPTION
    "halvex-key keys frames and sequences from the command line and submits them to Slurm; the effect module halvex_key.so can be loaded by any host of its C interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Halvex Key maintainers <maintainers@halvex-key.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The dependencies are the packages of the shared libraries the program and the module link
# against, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
