// What the sanitizers are to overlook in the tests that run Qt, built into each such program so
// that no environment has to name it.
//
// fontconfig keeps its configuration for the life of the process, as Qt's font database asks.
// Qt is not built with the thread sanitizer: its own locks (futex based) and its event queue are
// invisible to it, so every hand-over through Qt looks like a race. Only races whose innermost
// frame is in Qt are overlooked ("race_top"): a plain "race" pattern matches any frame of either
// stack, and the window thread's every access runs below Qt's event loop, so it would hide each
// race between the worker and the window procedure.

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" const char* __tsan_default_suppressions() {
  return "race_top:libQt6Core.so\n"
         "race_top:libQt6Gui.so\n"
         "race_top:libQt6Widgets.so\n"
         "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n"
         "called_from_lib:libQt6Widgets.so\n"
         "called_from_lib:libfontconfig.so\n";
}
