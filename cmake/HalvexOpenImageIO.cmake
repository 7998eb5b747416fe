# Finds OpenImageIO and drops the include folders its imported targets name but that do not
# exist. Debian's package lists OpenCV's include folder in its CMake interface without depending
# on OpenCV, and CMake refuses a target with a missing include folder. Dropping the folder is
# lighter than installing OpenCV's development files (hundreds of megabytes) for headers that
# nothing of ours includes: OpenImageIO's own headers never reach for OpenCV unless asked to.
find_package(OpenImageIO CONFIG REQUIRED)

foreach(halvex_oiio_target IN ITEMS OpenImageIO::OpenImageIO OpenImageIO::OpenImageIO_Util)
  if(NOT TARGET ${halvex_oiio_target})
    continue()
  endif()
  foreach(halvex_oiio_property IN ITEMS INTERFACE_INCLUDE_DIRECTORIES
                                        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
    get_target_property(halvex_oiio_folders ${halvex_oiio_target} ${halvex_oiio_property})
    if(NOT halvex_oiio_folders)
      continue()
    endif()
    set(halvex_oiio_kept)
    foreach(halvex_oiio_folder IN LISTS halvex_oiio_folders)
      if(EXISTS "${halvex_oiio_folder}" OR halvex_oiio_folder MATCHES "^\\$<")
        list(APPEND halvex_oiio_kept "${halvex_oiio_folder}")
      endif()
    endforeach()
    set_target_properties(${halvex_oiio_target} PROPERTIES
                          ${halvex_oiio_property} "${halvex_oiio_kept}")
  endforeach()
endforeach()
