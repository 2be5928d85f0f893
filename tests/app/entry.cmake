# The program's whole entry, run offscreen with a shortened wait.
if(NOT TARGET halvic_entry)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test)
target_sources(app_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/qt_sanitizer_suppressions.cpp)
target_link_libraries(app_tests PRIVATE halvic_entry Qt6::Test)
# The built program itself, for what only a fresh process shows.
target_compile_definitions(app_tests PRIVATE HALVIC_PROGRAM="$<TARGET_FILE:halvic>")
add_dependencies(app_tests halvic)
