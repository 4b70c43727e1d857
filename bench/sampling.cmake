# The filters' quality against the supersampled yardstick (PSNR on the sample panorama and on
# alternating columns), and their whole-process speed through vorrelind-batch.
add_executable(sampling_quality "${CMAKE_CURRENT_LIST_DIR}/sampling_quality.cpp")
target_link_libraries(sampling_quality PRIVATE vorrelind_projection vorrelind_samples)
