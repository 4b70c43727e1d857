# libFuzzer target for the TIFF reader, and the program that writes its seed corpus. Built with
# clang and the sanitizers on every library (see run_tiff_fuzzer.sh).
add_executable(tiff_fuzzer "${CMAKE_CURRENT_LIST_DIR}/tiff_fuzzer.cpp")
target_link_libraries(tiff_fuzzer PRIVATE vorrelind_imaging)
target_compile_options(tiff_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(tiff_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
find_package(TIFF REQUIRED)
add_executable(tiff_seed_writer "${CMAKE_CURRENT_LIST_DIR}/tiff_seed_writer.cpp")
target_link_libraries(tiff_seed_writer PRIVATE TIFF::TIFF)
