# Two builds of the same sources, in different folders and at different times, make the same files: no folder
# names in the objects' debugging data or in __FILE__ (the build folder is tried first, being the longer name when
# it sits inside the sources), and on Windows no link time in the PE header.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
