# The program's entry as a library, so that a test can run the whole of it, and the program.
add_library(halvic_entry STATIC entry.cpp)
target_include_directories(halvic_entry PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(halvic_entry PUBLIC halvic_window halvic_settings halvic_jobs
                                          halvic_resources halvic_window_services)

add_executable(halvic main.cpp)
target_link_libraries(halvic PRIVATE halvic_entry)
# Installed by the rules in resources/, with the .desktop file and the icons.
