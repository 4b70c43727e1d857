# Painting a large canvas into the window's image against a small one.
if(TARGET vorrelind_controls)
  add_executable(paint_bench "${CMAKE_CURRENT_LIST_DIR}/paint_bench.cpp")
  target_link_libraries(paint_bench PRIVATE vorrelind_controls benchmark::benchmark)
endif()
