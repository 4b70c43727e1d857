# The sample-file generator: the demo texture and the blank canvases the window starts with.
# The panorama is a library of its own, so that benchmarks can make textures of any width.
add_library(vorrelind_samples STATIC samples/panorama.cpp samples/font.cpp)
target_include_directories(vorrelind_samples PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(vorrelind_samples PUBLIC vorrelind_imaging)

add_executable(vorrelind-samples samples/main.cpp)
target_link_libraries(vorrelind-samples PRIVATE vorrelind_samples vorrelind_runtime)
