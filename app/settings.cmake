# The settings record, loaded from and saved to the per-user store.
add_library(halvic_settings STATIC settings.cpp)
target_include_directories(halvic_settings PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(halvic_settings PUBLIC halvic_engine PRIVATE halvic_store)
