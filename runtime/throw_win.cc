// The library's raise helpers that the Windows programs' code reaches (a
// string or a vector grown past its largest size, a string made from a null
// pointer or cut at a place past its end, an allocation too large). The
// library's own (functexcept.o) bring every standard exception's
// constructors, and with them its whole copy-on-write string (about 45 KB
// of a 32-bit program), for failures that a run never meets. These raise
// the same standard exceptions with the same texts, so that the run
// driver reports them as it would the library's.
//
// Compiled with the library's old string (CMake: _GLIBCXX_USE_CXX11_ABI=0),
// whose constructors of std::logic_error and its kin lie in the object
// (stdexcept.o) that every program links for their destructors anyway; the
// members of that string used here are instantiated here, as every string
// of the MinGW builds is (strings_in_program.h). A helper that code begins
// to use and that is missing here brings the library's object back: the
// link then fails, each helper being defined twice; add it here.
#include <cstdarg>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// The library's messages name a function (%s) and sizes (%zu); made as its
// own formatter makes them, which knows those and %% alone.
std::string Formatted(const char* pattern, std::va_list fields) {
  std::string text;
  for (const char* at = pattern; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      text += va_arg(fields, const char*);
      ++at;
    } else if (at[0] == '%' && at[1] == 'z' && at[2] == 'u') {
      text += std::to_string(va_arg(fields, std::size_t));
      at += 2;
    } else {
      text += *at;
      if (at[0] == '%' && at[1] == '%') ++at;
    }
  }
  return text;
}

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }

void __throw_bad_array_new_length() { throw bad_array_new_length(); }

void __throw_length_error(const char* what) { throw length_error(string(what)); }

void __throw_logic_error(const char* what) { throw logic_error(string(what)); }

void __throw_out_of_range_fmt(const char* pattern, ...) {
  va_list fields;
  va_start(fields, pattern);
  string text = Formatted(pattern, fields);
  va_end(fields);
  throw out_of_range(text);
}

}  // namespace std

// The two pieces of the old string that stdexcept.o calls and no code here
// does: copying a message and freeing it.
template void std::string::_Rep::_M_destroy(const std::allocator<char>&);
template char* std::string::_Rep::_M_clone(const std::allocator<char>&, std::string::size_type);
