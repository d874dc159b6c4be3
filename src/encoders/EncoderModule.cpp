#include "encoders/EncoderModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "messages/Messages.h"

namespace {

[[noreturn]] void Refuse(const TModuleName& module, const std::string& words) {
  throw EKinoqError(msg::EncoderModule, {module.Format, words});
}

// dlerror's text, or fallback when it has none, after the module's path (which the loader leaves
// out when a library the module needs is what fails).
std::string LoaderError(const std::string& path, const std::string& fallback) {
  const char* error = ::dlerror();
  const std::string text = error ? error : fallback;
  return text.rfind(path, 0) == 0 ? text : path + ": " + text;
}

const TEncoderTable& Open(const TModuleName& module) {
  std::string path;
  try {
    path = ModuleFolder() + "/" + module.File + ".so";
  } catch (const std::system_error& e) {
    Refuse(module, e.what());
  }
  // Bound at once: a library too old for the module fails here, in the loader's words, rather
  // than at the call that needs what it lacks. Never closed, as a linked library stays.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) Refuse(module, LoaderError(path, "cannot be loaded"));
  ::dlerror();
  const auto entry = reinterpret_cast<TEncoderTableEntry>(::dlsym(handle, EncoderTableEntry));
  if (!entry) Refuse(module, LoaderError(path, std::string("no ") + EncoderTableEntry));
  const TEncoderTable* table = entry();
  if (!table || table->Version != EncoderTableVersion) {
    Refuse(module, path + ": encoder table version " +
                       (table ? std::to_string(table->Version) : "none") +
                       ", this program reads version " + std::to_string(EncoderTableVersion));
  }
  return *table;
}

}  // namespace

std::string ModuleFolder() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
  if (length <= 0 || length == sizeof self) {
    throw std::system_error(length < 0 ? errno : ENAMETOOLONG, std::generic_category(),
                            "/proc/self/exe");
  }
  const std::filesystem::path program(std::string(self, static_cast<std::size_t>(length)));
  return (program.parent_path() / KINOQ_MODULE_FOLDER).lexically_normal().string();
}

const TEncoderTable& EncoderModule(const TModuleName& module) {
  static std::mutex mutex;
  static std::map<std::string, const TEncoderTable*> opened;
  const std::lock_guard lock(mutex);
  const TEncoderTable*& table = opened[module.File];
  if (!table) table = &Open(module);
  return *table;
}
