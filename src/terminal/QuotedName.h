// Names on a terminal as GNU tools show them in their messages (quotearg's shell-escape style):
// a name never moves the cursor, retitles the terminal or starts a line of its own, and reads
// back as one word of a shell command.
#pragma once

#include <string>
#include <string_view>

// name as it is when nothing in it asks for quotes in a shell word ("a.jpg", "out/1"), else
// quoted: 'a b.jpg', "it's". Each run of characters the locale does not print (control codes,
// bytes that make no character of its encoding) is written $'…' with C's escapes: $'\n',
// $'\033'. What the locale prints stays as it is (Japanese, under a UTF-8 locale). Takes the
// language first (LanguageNeeded), since its locale decides what is printed.
std::string QuotedName(std::string_view name);

// The same, quoted also when it need not be ('a.jpg'): for a name set between words in quotes.
std::string QuotedNameAlways(std::string_view name);
