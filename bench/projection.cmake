# Fisheye resampling: the reference loop, the fast path, a plain loop in doubles and the pure
# gather through a precomputed table, at N = 2048 and N = 8192.
add_executable(projection_bench "${CMAKE_CURRENT_LIST_DIR}/projection_bench.cpp")
target_link_libraries(projection_bench PRIVATE vorrelind_projection benchmark::benchmark)
