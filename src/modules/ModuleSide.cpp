#include "modules/ModuleSide.h"

#include <cstdio>
#include <new>

namespace {

// Plain bytes, so that a thread's words need no destructor in a module that stays loaded.
thread_local char lastFailure[512];

// Through the fortified printf: besides keeping the words, the module's one libc call that
// _FORTIFY_SOURCE checks at run time, which Debian's checks look for.
void KeepWords(const char* words) noexcept {
  std::snprintf(lastFailure, sizeof lastFailure, "%.*s", int{sizeof lastFailure - 1}, words);
}

}  // namespace

void WriteToSink(const TModuleSink& sink, const std::uint8_t* bytes, std::size_t size) {
  if (!sink.Write(sink.Context, bytes, size)) throw std::bad_alloc();
}

TModuleStatus Guarded(const std::function<void()>& encode) noexcept {
  try {
    encode();
    return TModuleStatus::Ok;
  } catch (const std::bad_alloc&) {
    return TModuleStatus::OutOfMemory;
  } catch (const std::exception& e) {
    KeepWords(e.what());
  } catch (...) {
    KeepWords("unknown failure");
  }
  return TModuleStatus::Failed;
}

const char* LastFailureText() noexcept {
  return lastFailure;
}
