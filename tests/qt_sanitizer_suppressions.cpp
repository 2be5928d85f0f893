// What the sanitizers are to overlook in the tests that run Qt, built into each such program so
// that no environment has to name it.
//
// fontconfig keeps its configuration for the life of the process, as Qt's font database asks.
// Qt is not built with the thread sanitizer: its own locks (futex based) and its event queue are
// invisible to it, so every hand-over through Qt looks like a race. Races in this program's own
// code are still reported.

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n"
         "race:libQt6Widgets.so\n"
         "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n"
         "called_from_lib:libQt6Widgets.so\n"
         "called_from_lib:libfontconfig.so\n";
}
