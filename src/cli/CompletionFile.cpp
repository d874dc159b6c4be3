// Writes kinoquad-export's bash completion from its template, with the lists of the option table
// put in: kinoq_completion TEMPLATE OUTPUT. Made at build time, so that the installed completion
// is a plain script that never runs the program.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/OptionTable.h"
#include "memory/MemoryLimit.h"

namespace {

// What the completion does after option: the lines of its case branch, before "return".
std::string Action(const TOption& option) {
  switch (option.Value) {
    case TValue::Folder:
      return "      _filedir -d\n";
    case TValue::File:
      return "      _filedir\n";
    case TValue::Word: {
      std::string words;
      for (const std::string_view word : option.Words()) {
        words += (words.empty() ? "" : " ") + std::string(word);
      }
      return "      COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))\n";
    }
    case TValue::Size: {
      std::string units;
      for (const char unit : MemorySuffixes()) units += " \"${cur}" + std::string(1, unit) + "\"";
      return "      # A size: the number typed, with each unit after it.\n"
             "      [[ $cur == +([0-9]) ]] && COMPREPLY=(" +
             units.substr(1) + ")\n";
    }
    case TValue::Number:  // nothing to offer, not the sheets around
    case TValue::Text:
      return "";
    case TValue::None:
      break;
  }
  return "";
}

bool HasBranch(const TOption& option) {
  return option.Value != TValue::None || option.Ends;
}

// "-o | --output"
std::string Pattern(const TOption& option) {
  std::string pattern = option.Short ? std::string("-") + option.Short + " | " : "";
  return pattern + "--" + std::string(option.Name);
}

// The case branches, one for each action, its options in the table's order.
std::string Branches() {
  std::vector<std::string> actions, patterns;
  for (const TOption& option : ExportOptions()) {
    if (!HasBranch(option)) continue;
    const std::string action = Action(option);
    std::size_t i = 0;
    while (i < actions.size() && actions[i] != action) ++i;
    if (i == actions.size()) {
      actions.push_back(action);
      patterns.emplace_back();
    }
    patterns[i] += (patterns[i].empty() ? "" : " | ") + Pattern(option);
  }
  std::string branches;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    branches += "    " + patterns[i] + ")\n" + actions[i] + "      return\n      ;;\n";
  }
  return branches.empty() ? branches : branches.substr(0, branches.size() - 1);  // no last "\n"
}

// Every option as typed: "-o --output= -j --jobs= --subfolders ...".
std::string OptionWords() {
  std::string words;
  for (const TOption& option : ExportOptions()) {
    const bool value = option.Value != TValue::None;
    if (option.Short) words += std::string(" -") + option.Short;
    words += " --" + std::string(option.Name) + (value ? "=" : "");
  }
  return words.substr(1);
}

void Replace(std::string& text, const std::string& mark, const std::string& with) {
  const std::size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), with);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[1]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return 1;
  Replace(text, "@MADE@", "Made from kinoquad-export's option table: do not edit.");
  Replace(text, "@VALUES@", Branches());
  Replace(text, "@OPTIONS@", OptionWords());
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  return out ? 0 : 1;
}
