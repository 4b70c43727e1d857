# vorrelind-batch: the in-process cost of a frame (batch_bench), the file-work floor that the
# tool's whole-process time is held to (vorrelind-io-floor), and the benchmark texture maker.
# bench/batch_bench.sh runs them with hyperfine and /usr/bin/time.
if(TARGET vorrelind-batch)
  add_executable(batch_bench "${CMAKE_CURRENT_LIST_DIR}/batch_bench.cpp")
  target_link_libraries(batch_bench PRIVATE vorrelind_batch vorrelind_samples benchmark::benchmark)

  add_executable(vorrelind-io-floor "${CMAKE_CURRENT_LIST_DIR}/io_floor.cpp")
  target_link_libraries(vorrelind-io-floor PRIVATE vorrelind_imaging vorrelind_runtime
                        vorrelind_naming)

  add_executable(vorrelind-bench-texture "${CMAKE_CURRENT_LIST_DIR}/batch_texture.cpp")
  target_link_libraries(vorrelind-bench-texture PRIVATE vorrelind_samples vorrelind_runtime)
endif()
