# The window services over Qt Widgets.
add_library(halvic_window_services STATIC
  window_services.cpp window_boxes.cpp window_text.cpp)
target_include_directories(halvic_window_services PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(halvic_window_services PUBLIC Qt6::Widgets)
