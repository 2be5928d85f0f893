target_sources(platform_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/files_test.cpp)
target_link_libraries(platform_tests PRIVATE halvic_files)
