// What the leak sanitizer is to overlook in the CLI tests, built into the test program so that no
// environment has to name it: glibc's newlocale never frees the search path it builds from
// LOCPATH (with argz), and the tests look their locales up in the build's own folder through
// LOCPATH. The program under test calls setlocale, which frees its copy.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:__argz_create_sep\n"
         "leak:__argz_add_sep\n";
}
