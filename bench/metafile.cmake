# Loading a Windows metafile that fills its object table and then frees and creates objects.
add_executable(metafile_bench "${CMAKE_CURRENT_LIST_DIR}/metafile_bench.cpp")
target_link_libraries(metafile_bench PRIVATE vorrelind_imaging benchmark::benchmark)
