# The general mapping's inputs and the way back: PSNR on the disc (and along cube face edges).
add_executable(vorrelind-sky-quality "${CMAKE_CURRENT_LIST_DIR}/sky_quality.cpp")
target_link_libraries(vorrelind-sky-quality PRIVATE vorrelind_imaging)
