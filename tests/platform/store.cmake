target_sources(platform_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/store_test.cpp)
target_link_libraries(platform_tests PRIVATE halvic_store)
# QSettings, to show that the key files are the ones it writes and reads.
target_link_libraries(platform_tests PRIVATE Qt6::Core)
