// The sanitizers' settings for the test program, built in so that they hold
// however the tests are started (ctest, by hand, under a debugger).

extern "C" {

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// Allocations the system libraries keep for the life of the process.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libdbus\n"
         "leak:libglib\n";
}

const char* __tsan_default_options() { return "halt_on_error=1 second_deadlock_stack=1"; }

// Qt's libraries are not built for the thread checker: their own locks (the
// event queue, the thread pool, the platform plugin) are invisible to it. A
// report is dropped only when a frame in it lies inside one of them; the
// checker keeps no frames of uninstrumented code otherwise, so races between
// the tool's own threads are still reported in full.
const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\n"
         "race:libQt6Gui.so.6\n"
         "race:libQt6Network.so.6\n"
         "race:libQt6Widgets.so.6\n"
         "race:libqoffscreen.so\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Network.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libqoffscreen.so\n"
         // The C library's time zone cache, which Qt fills from any thread
         // that reads a file's time or the clock, is guarded by the C
         // library's own lock, which the checker does not see either.
         "race:tzset_internal\n";
}
}
