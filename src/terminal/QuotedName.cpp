#include "terminal/QuotedName.h"

#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "terminal/Language.h"

namespace {

// One character of a name in the locale's encoding; a byte that starts none is one of its own,
// not printed.
struct TCharacter {
  std::string_view Bytes;
  std::size_t At;  // its first byte's place in the name
  bool Printed;
};

std::vector<TCharacter> CharactersOf(std::string_view name) {
  std::vector<TCharacter> characters;
  const bool singleBytes = MB_CUR_MAX == 1;
  for (std::size_t at = 0; at < name.size();) {
    const std::string_view rest = name.substr(at);
    std::size_t length = 1;
    bool printed = false;
    if (singleBytes) {
      printed = std::isprint(static_cast<unsigned char>(rest[0])) != 0;
    } else {
      wchar_t wide = 0;
      std::mbstate_t state{};
      const std::size_t read = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
      if (read != 0 && read <= rest.size()) {  // not NUL, nor (size_t)-1 or -2: no character
        length = read;
        printed = std::iswprint(static_cast<wint_t>(wide)) != 0;
      }
    }
    characters.push_back({rest.substr(0, length), at, printed});
    at += length;
  }
  return characters;
}

// Where a printed character may stand in a shell word.
struct TInWord {
  bool NeedsQuotes;
  bool InDoubleQuotes;  // as itself, in a name that gets double quotes for its single ones
};

// size: the name's, in bytes.
TInWord InWord(const TCharacter& character, std::size_t size) {
  constexpr std::string_view kPlain =
      "%+,-./0123456789:@ABCDEFGHIJKLMNOPQRSTUVWXYZ]_abcdefghijklmnopqrstuvwxyz";
  const char c = character.Bytes[0];
  if (character.Bytes.size() > 1 || static_cast<unsigned char>(c) >= 0x80 ||
      kPlain.find(c) != std::string_view::npos) {
    return {false, true};
  }
  const bool first = character.At == 0;
  if (c == '#' || c == '~') return {first, first};          // a comment, a home folder
  if (c == '{' || c == '}') return {size == 1, size == 1};  // a brace group's own word
  return {true, c == ' ' || c == '\''};
}

// An unprinted byte as C writes it in a string.
std::string Escaped(unsigned char byte) {
  constexpr std::string_view kControls = "\a\b\f\n\r\t\v", kLetters = "abfnrtv";
  const std::size_t control = kControls.find(static_cast<char>(byte));
  if (control != std::string_view::npos) return {'\\', kLetters[control]};
  return {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
          static_cast<char>('0' + (byte & 7))};
}

// Double quotes, as ls puts them, for a name whose single quotes are its only reason for quotes.
bool TakesDoubleQuotes(const std::vector<TCharacter>& characters, std::size_t size) {
  bool singleQuote = false;
  for (const TCharacter& character : characters) {
    if (!character.Printed || !InWord(character, size).InDoubleQuotes) return false;
    singleQuote = singleQuote || character.Bytes == "'";
  }
  return singleQuote;
}

std::string Quoted(const std::vector<TCharacter>& characters, std::string_view name) {
  if (TakesDoubleQuotes(characters, name.size())) return '"' + std::string(name) + '"';
  std::string quoted = "'";
  bool escaping = false;  // within $'…'
  for (const TCharacter& character : characters) {
    if (!character.Printed) {
      if (!escaping) quoted += "'$'";
      escaping = true;
      for (const char byte : character.Bytes) quoted += Escaped(static_cast<unsigned char>(byte));
      continue;
    }
    if (character.Bytes == "'") {
      quoted += "'\\''";  // ends the quotes ($'…' too), the quote escaped, quotes again
    } else {
      if (escaping) quoted += "''";
      quoted += character.Bytes;
    }
    escaping = false;
  }
  return quoted + "'";
}

}  // namespace

std::string QuotedName(std::string_view name) {
  LanguageNeeded();
  const std::vector<TCharacter> characters = CharactersOf(name);
  bool plain = !name.empty();
  for (const TCharacter& character : characters) {
    plain = plain && character.Printed && !InWord(character, name.size()).NeedsQuotes;
  }
  return plain ? std::string(name) : Quoted(characters, name);
}

std::string QuotedNameAlways(std::string_view name) {
  LanguageNeeded();
  return Quoted(CharactersOf(name), name);
}
