# plugkit_embed_files(TARGET NAMESPACE ns FILES sym=path ...)
# Compiles each file into TARGET as `extern const unsigned char ns::sym[]` with
# `extern const size_t ns::sym_size`; declare them where they are used.
function(plugkit_embed_files target)
  cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
  foreach(pair ${E_FILES})
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 sym)
    list(GET parts 1 path)
    get_filename_component(path ${path} ABSOLUTE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${sym}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${path} -DOUT=${out} -DSYM=${sym} -DNS=${E_NAMESPACE}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_one.cmake
      DEPENDS ${path} ${PROJECT_SOURCE_DIR}/cmake/embed_one.cmake
      COMMENT "Embedding ${sym}")
    target_sources(${target} PRIVATE ${out})
  endforeach()
endfunction()
