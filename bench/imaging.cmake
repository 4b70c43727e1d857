# Reading and writing a large BMP against moving the same bytes as a plain file.
add_executable(bmp_io_bench "${CMAKE_CURRENT_LIST_DIR}/bmp_io_bench.cpp")
target_link_libraries(bmp_io_bench PRIVATE vorrelind_imaging benchmark::benchmark)
