# How long the picture dialog takes to appear, and its preview to fill in, after a large texture
# was loaded: bench/picture_dialog_bench.sh runs it.
if(TARGET vorrelind_controls)
  add_executable(picture_dialog_bench "${CMAKE_CURRENT_LIST_DIR}/picture_dialog_bench.cpp")
  target_link_libraries(picture_dialog_bench PRIVATE vorrelind_controls vorrelind_samples)
endif()
