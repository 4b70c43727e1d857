# libFuzzer target for the PNG reader (and, for what it accepts, the writer), and the program
# that writes its seed corpus with libpng. Built with clang and the sanitizers on every library
# (see run_png_fuzzer.sh).
add_executable(png_fuzzer "${CMAKE_CURRENT_LIST_DIR}/png_fuzzer.cpp")
target_link_libraries(png_fuzzer PRIVATE vorrelind_imaging)
target_compile_options(png_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(png_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)

find_package(PNG REQUIRED)
add_executable(png_seed_writer "${CMAKE_CURRENT_LIST_DIR}/png_seed_writer.cpp")
target_include_directories(png_seed_writer PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(png_seed_writer PRIVATE PNG::PNG)
