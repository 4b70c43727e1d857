# libFuzzer targets for the icon and metafile readers, and the program that writes their seed
# corpus. Built with clang and the sanitizers on every library (see run_picture_fuzzers.sh).
foreach(reader icon metafile)
  add_executable(${reader}_fuzzer "${CMAKE_CURRENT_LIST_DIR}/${reader}_fuzzer.cpp")
  target_link_libraries(${reader}_fuzzer PRIVATE vorrelind_imaging)
  target_compile_options(${reader}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${reader}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
find_package(PNG REQUIRED)
add_executable(picture_seed_writer "${PROJECT_SOURCE_DIR}/tests/pictures/seed_writer.cpp")
target_include_directories(picture_seed_writer PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(picture_seed_writer PRIVATE PNG::PNG)
