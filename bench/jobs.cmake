add_executable(jobs_bench ${CMAKE_CURRENT_SOURCE_DIR}/jobs_tree_bench.cpp)
target_link_libraries(jobs_bench PRIVATE halvic_jobs)
