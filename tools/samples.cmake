# The sample-file generator: the demo texture and the blank canvases the window starts with.
file(GLOB samples_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/samples/*.cpp")
add_executable(vorrelind-samples ${samples_sources})
target_link_libraries(vorrelind-samples PRIVATE vorrelind_imaging vorrelind_runtime)
