#include "modules/ModuleSide.h"

#include <cstring>
#include <new>

namespace {

// Plain bytes, so that a thread's words need no destructor in a module that stays loaded.
thread_local char lastFailure[512];

void KeepWords(const char* words) noexcept {
  std::strncpy(lastFailure, words, sizeof lastFailure - 1);
  lastFailure[sizeof lastFailure - 1] = '\0';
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
