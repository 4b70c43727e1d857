# The TIFF writer's Deflate strips, compressed on our threads, against libtiff compressing the same
# strips itself on the writing thread.
find_package(TIFF REQUIRED)
add_executable(tiff_encode_bench "${CMAKE_CURRENT_LIST_DIR}/tiff_encode_bench.cpp")
target_link_libraries(tiff_encode_bench PRIVATE vorrelind_imaging TIFF::TIFF benchmark::benchmark)
