# The editor's font, embedded for the reader, rasteriser and text tests (the product embeds
# its own copy; the framework library carries no resources).
add_library(test_embedded_font STATIC)
plugkit_embed_files(test_embedded_font NAMESPACE testfonts
  FILES dejaVuSansBold=${PROJECT_SOURCE_DIR}/resources/DejaVuSans-Bold.ttf)
foreach(name plugkit_graphics_truetype_test plugkit_graphics_glyph_raster_test plugkit_graphics_font_test
             plugkit_graphics_font_threads_test)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE test_embedded_font)
  endif()
endforeach()
