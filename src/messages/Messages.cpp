/*
 * Turns message ids, arguments and exceptions into the Japanese text of reports. An EKinoqError
 * composes its what() once, at construction, through MessageText and FormatMessage. ErrorOf
 * converts any other exception to that type, and ReportText punctuates the text separately.
 */
#include "messages/Messages.h"

#include <new>
#include <utility>

// The base is initialised first, so MessageText reads args before args_ moves them away.
EKinoqError::EKinoqError(TMessageId message, std::vector<std::string> args, int errorNumber,
                         std::string detail)
    : std::runtime_error(MessageText(message, args)),
      message_(message),
      args_(std::move(args)),
      errorNumber_(errorNumber),
      detail_(std::move(detail)) {}

EJpegError::EJpegError(int code, std::string libraryText)
    : EKinoqError(msg::JpegError, {std::to_string(code)}, 0, std::move(libraryText)), code_(code) {}

std::string FormatMessage(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool placeholder = pattern[i] == '%' && i + 1 < pattern.size() &&
                             (pattern[i + 1] == 's' || pattern[i + 1] == 'd');
    // With the one argument "a", "%s (%s)" becomes "a (%s)".
    if (placeholder && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string MessageText(TMessageId message, const std::vector<std::string>& args) {
  return FormatMessage(MessageOf(message).Japanese, args);
}

std::string FormatMessage(std::string_view pattern, std::string_view arg) {
  return FormatMessage(pattern, std::vector<std::string>{std::string(arg)});
}

std::string GroupedDigits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits left: 1234567 gets commas at i = 1 and 4, with 6 and 3 to go.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string SizeText(long long width, long long height) {
  return std::to_string(width) + " × " + std::to_string(height);
}

std::string ReportText(std::string_view message) {
  std::string text(message);
  // Compared unsigned, since UTF-8 trail bytes are negative where char is signed.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

EKinoqError ErrorOf(std::exception_ptr error) {
  // error must not be null. bad_alloc is caught before its base std::exception, or it would become
  // Internal.
  try {
    std::rethrow_exception(error);
  } catch (const EKinoqError& e) {
    // Copied as the base: an EJpegError loses Code(), but its number stays in Args().
    return e;
  } catch (const std::bad_alloc&) {
    return EKinoqError(msg::OutOfMemory);
  } catch (const std::exception& e) {
    return EKinoqError(msg::Internal, {e.what()});
  } catch (...) {
    return EKinoqError(msg::Unknown);
  }
}

std::string ErrorMessage(std::exception_ptr error) {
  return ErrorOf(error).what();
}
