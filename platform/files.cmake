add_library(halvic_files STATIC files.cpp)
target_include_directories(halvic_files PUBLIC ${PROJECT_SOURCE_DIR})
