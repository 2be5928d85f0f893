target_sources(app_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/settings_test.cpp)
target_link_libraries(app_tests PRIVATE halvic_settings)
