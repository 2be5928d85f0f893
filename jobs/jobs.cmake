# The Converter, its worker and the directory and tree walk.
add_library(halvic_jobs STATIC converter.cpp walk.cpp)
target_include_directories(halvic_jobs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(halvic_jobs PUBLIC halvic_engine Threads::Threads)
