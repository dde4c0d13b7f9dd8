// The YAML library's archive was compiled for programs: it reads the C
// library's "process is single-threaded" flag directly, which only a program
// may do, so the module could not take it in. The module keeps its own flag
// instead, always clear: every reader of it (the archive, and the C++ runtime
// linked in beside it) then takes the thread-safe path, which is always
// correct, where the C library's flag would only let them skip atomic
// operations before a second thread starts.
extern "C" {
[[gnu::visibility("hidden")]] char __libc_single_threaded = 0;
}
