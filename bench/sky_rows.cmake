# The general mapping's rows against the existing paths: a cube strip to a dome master and a dome
# master back to a panorama, each next to the forward job it is measured against, with and
# without the PNG file work.
add_executable(sky_rows_bench "${CMAKE_CURRENT_LIST_DIR}/sky_rows_bench.cpp")
target_link_libraries(sky_rows_bench PRIVATE vorrelind_projection vorrelind_samples)
