# plugkit_plugin_module(TARGET OUTPUT_NAME n OUTPUT_DIR d MAP m)
# The settings every plug-in library shares, whatever its format: n.so in d, exporting only
# what the version script m lists, with the C++ runtime linked in, so that it needs no shared
# library but libX11, libm, libc and the loader, and no symbol is left undefined. It is never
# unloaded (see below).
function(plugkit_plugin_module target)
  cmake_parse_arguments(M "" "OUTPUT_NAME;OUTPUT_DIR;MAP" "" ${ARGN})
  # nodelete: the first editor window puts the library's X error handler in front of the
  # process's, and a library loaded later (another plug-in of this framework) may save ours and
  # forward to it, or hand it back to the process when its own last window closes. Xlib's
  # handler is process-wide, so after the host's dlclose our handler must still be code.
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${M_MAP} -Wl,--as-needed -Wl,-z,nodelete -static-libstdc++ -static-libgcc)
  # clang leaves a sanitizer's runtime to the executable that loads a shared library, so its
  # symbols are undefined here by design in those builds.
  if(NOT (QUENLITH_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${M_OUTPUT_NAME} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${M_MAP})
endfunction()
