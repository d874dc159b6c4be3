// The encoders' libraries are opened when a format first needs them, not at start-up: a program
// that writes BMP files only (most runs of kinoquad-export) then maps, relocates and initialises
// none of them, nor the OpenMP runtime that libimagequant brings.
#pragma once

#include <string>

class TSharedLibrary {
 public:
  // Opens the library of that soname (found as the dynamic linker finds the libraries a
  // program links). format is the picture format it is for, named in the failure:
  // msg::EncodeError with the loader's own words as the detail.
  TSharedLibrary(const char* soname, std::string format);
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;
  ~TSharedLibrary();

  // The function called name in the program itself, else in the library or in the libraries it
  // depends on; fails as the opening does when there is none.
  template <class F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Address(name, true));
  }
  // The same, or nullptr when there is none.
  template <class F>
  F OptionalFunction(const char* name) const {
    return reinterpret_cast<F>(Address(name, false));
  }

 private:
  void* Address(const char* name, bool required) const;

  void* handle_;
  std::string format_;
};

// In a struct whose member `library` (a TSharedLibrary) is declared first: a member named and
// typed as the library's function name, found when the struct is made.
#define KINOQ_LIBRARY_FUNCTION(name) \
  decltype(&::name) const name = library.Function<decltype(&::name)>(#name)

// The one TFunctions of the program (such a struct), made on the first call: its library is
// opened then. A failure is thrown again to the next call.
template <class TFunctions>
const TFunctions& Opened() {
  static const TFunctions functions;
  return functions;
}
