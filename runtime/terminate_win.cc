// What std::terminate runs when no handler was set. The run-time's own
// prints the exception's type to standard error, which the programs never
// write to, and brings a C++ name demangler and a printf (about 50 KB in the
// 32-bit program); an exception that escapes ends the program all the same.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
