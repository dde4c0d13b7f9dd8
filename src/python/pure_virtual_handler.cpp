// The C++ runtime's handler for a call of a pure virtual function, which only
// a broken object can make. Every class with such a function has a vtable
// that names the handler; the runtime linked into the module leaves it an
// unresolved weak name, which the loader then looks up, in every library of
// the process, once per vtable entry at each import. Defined here, hidden,
// those entries are the module's own addresses and cost the import nothing.

#include <cstdlib>

extern "C" {
[[gnu::visibility("hidden"), noreturn]] void __cxa_pure_virtual() { std::abort(); }
}
