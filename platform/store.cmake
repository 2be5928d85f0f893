# The per-user store: INI files in the user's configuration folder, in QSettings's form.
add_library(halvic_store STATIC store.cpp)
target_include_directories(halvic_store PUBLIC ${PROJECT_SOURCE_DIR})
