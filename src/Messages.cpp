/*
 * Builds the text a user reads when something fails: ErrorMessage picks the words for an
 * exception, FormatMessage fills a pattern's placeholder, and ReportText adds the closing stop as
 * a separate step.
 */
#include "Messages.h"

#include <new>

EJpegError::EJpegError(int code)
    : EKinoqError(FormatMessage(msg::JpegError, std::to_string(code))), code_(code) {}

std::string FormatMessage(std::string_view pattern, std::string_view arg) {
  std::string out(pattern);
  // Comparing i + 1 with the size keeps an empty pattern from wrapping an unsigned size below
  // zero.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '%' && (out[i + 1] == 's' || out[i + 1] == 'd')) {
      out.replace(i, 2, arg);
      break;
    }
  }
  return out;
}

std::string ReportText(std::string_view message) {
  std::string text(message);
  // Without the casts, a UTF-8 trail byte such as 0x82 would be negative where char is signed and
  // would get no stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

std::string ErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EKinoqError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return std::string(msg::OutOfMemory);
  } catch (const std::exception& e) {
    return FormatMessage(msg::Internal, e.what());
  } catch (...) {
    return std::string(msg::Unknown);
  }
}
