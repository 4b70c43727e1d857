# libFuzzer target for the BMP reader. The build is meant to be made with clang and the
# sanitizers on every library (see run_bmp_fuzzer.sh); the target itself adds the fuzzer.
add_executable(bmp_reader_fuzzer "${CMAKE_CURRENT_LIST_DIR}/bmp_reader_fuzzer.cpp")
target_link_libraries(bmp_reader_fuzzer PRIVATE vorrelind_imaging)
target_compile_options(bmp_reader_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(bmp_reader_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
