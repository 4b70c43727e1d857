# libFuzzer target for the OpenEXR reader, and the program that writes its seed corpus with the
# library itself. Built with clang and the sanitizers on our code (see run_exr_fuzzer.sh).
find_package(OpenEXR CONFIG REQUIRED)
add_executable(exr_fuzzer "${CMAKE_CURRENT_LIST_DIR}/exr_fuzzer.cpp")
target_link_libraries(exr_fuzzer PRIVATE vorrelind_imaging)
target_compile_options(exr_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(exr_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
add_executable(exr_seed_writer "${CMAKE_CURRENT_LIST_DIR}/exr_seed_writer.cpp")
target_link_libraries(exr_seed_writer PRIVATE OpenEXR::OpenEXR)
