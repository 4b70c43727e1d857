# The PNG writer on a 4096 x 4096 dome master against ffmpeg's and ImageMagick's PNG encoders of
# the same picture, and the filter and zlib choices our levels are made of.
if(TARGET vorrelind-batch)
  add_executable(png_encode_bench "${CMAKE_CURRENT_LIST_DIR}/png_encode_bench.cpp")
  target_link_libraries(png_encode_bench PRIVATE vorrelind_imaging vorrelind_samples
                        benchmark::benchmark)
  target_compile_definitions(png_encode_bench PRIVATE
                             VORRELIND_BATCH="$<TARGET_FILE:vorrelind-batch>")
  add_dependencies(png_encode_bench vorrelind-batch)
endif()
