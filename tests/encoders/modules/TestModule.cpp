// A broken module for the loader's tests, one of three kinds: with KINOQ_TEST_TABLE_VERSION, a
// table of that version; with KINOQ_TEST_NO_ENTRY, no entry point; with
// KINOQ_TEST_ABSENT_LIBRARY, an entry point that needs a library the loader cannot find.
#include "modules/ModuleSide.h"

#ifdef KINOQ_TEST_ABSENT_LIBRARY
extern "C" int KinoqAbsentFunction();
#endif

namespace {

TModuleStatus Encode(const TModuleFrame*, std::int32_t, const TModuleSettings*,
                     const TModuleSink*) noexcept {
  return TModuleStatus::Failed;
}

std::uint64_t Memory(std::int32_t, std::int32_t, std::int32_t, const TModuleSettings*) noexcept {
  return 0;
}

#ifndef KINOQ_TEST_TABLE_VERSION
#define KINOQ_TEST_TABLE_VERSION EncoderTableVersion
#endif
constexpr TEncoderTable kTable{KINOQ_TEST_TABLE_VERSION, Encode, Memory, LastFailureText};

}  // namespace

#ifndef KINOQ_TEST_NO_ENTRY
KINOQ_MODULE_ENTRY const TEncoderTable* KinoqEncoderTable() {
#ifdef KINOQ_TEST_ABSENT_LIBRARY
  if (KinoqAbsentFunction() != 0) return nullptr;
#endif
  return &kTable;
}
#endif
