#include "encoders/SharedLibrary.h"

#include <dlfcn.h>

#include "messages/Messages.h"

namespace {

// dlerror's text, or fallback when it has none.
std::string LoaderError(const std::string& fallback) {
  const char* text = ::dlerror();
  return text ? text : fallback;
}

}  // namespace

// RTLD_NODELETE: closing the handle leaves the library mapped, as a linked one stays. What it
// set up of its own (the OpenMP runtime's state) stays valid, and in reach of the leak checker.
TSharedLibrary::TSharedLibrary(const char* soname, std::string format)
    : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)), format_(std::move(format)) {
  if (!handle_) {
    throw EKinoqError(msg::EncodeError, {format_}, 0,
                      LoaderError(std::string(soname) + ": cannot be loaded"));
  }
}

TSharedLibrary::~TSharedLibrary() {
  ::dlclose(handle_);
}

void* TSharedLibrary::Address(const char* name, bool required) const {
  // A function the program defines itself comes first, as it would before a linked library's
  // (the encoders' fault tests define failing ones); none of the programs does.
  if (void* own = ::dlsym(RTLD_DEFAULT, name)) return own;
  ::dlerror();  // a null symbol is told apart from a missing one by dlerror alone
  void* address = ::dlsym(handle_, name);
  const std::string error = LoaderError("");
  if (!error.empty() || !address) {
    if (!required) return nullptr;
    throw EKinoqError(msg::EncodeError, {format_}, 0,
                      error.empty() ? std::string(name) + ": not found" : error);
  }
  return address;
}
