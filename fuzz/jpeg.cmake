# libFuzzer target for the JPEG reader, and the program that writes its seed files. Built with
# clang and the sanitizers on every library (see run_jpeg_fuzzer.sh).
add_executable(jpeg_fuzzer "${CMAKE_CURRENT_LIST_DIR}/jpeg_fuzzer.cpp")
target_link_libraries(jpeg_fuzzer PRIVATE vorrelind_imaging)
target_compile_options(jpeg_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(jpeg_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
find_package(JPEG REQUIRED)
add_executable(jpeg_seed_writer "${CMAKE_CURRENT_LIST_DIR}/jpeg_seed_writer.cpp")
target_link_libraries(jpeg_seed_writer PRIVATE JPEG::JPEG)
