// Writes the Japanese catalogue entries of the core's messages into the file named by its
// argument: each message's English text as msgid, its Japanese as msgstr.
#include <cstdio>
#include <string>
#include <string_view>

#include "messages/Messages.h"

namespace {
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* po = std::fopen(argv[1], "w");
  if (!po) return 1;
  std::fprintf(po,
               "# Generated from the message table (src/messages/Messages.h) by kinoq_core_po: "
               "do not edit.\n"
               "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
  for (const TMessage& message : Messages) {
    std::fprintf(po, "\nmsgid %s\nmsgstr %s\n", Quoted(message.English).c_str(),
                 Quoted(message.Japanese).c_str());
  }
  return std::fclose(po) == 0 ? 0 : 1;
}
