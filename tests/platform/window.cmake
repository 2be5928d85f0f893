# The window services, run offscreen (the test sets QT_QPA_PLATFORM before Qt starts).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_sources(platform_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/window_services_test.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/qt_sanitizer_suppressions.cpp)
target_link_libraries(platform_tests PRIVATE halvic_window_services halvic_resources Qt6::Test)
