# A stream plane's finished weights: their bytes, layout and making time, and a frame through
# them on each processor level against a frame through the footprints, for each filter.
add_executable(weight_table_bench "${CMAKE_CURRENT_LIST_DIR}/weight_table_bench.cpp")
target_link_libraries(weight_table_bench PRIVATE vorrelind_projection)
