// The opening of the display, watched: Qt ends the process with its own fatal error when the
// display refuses, and waits for ever on one that does not answer.
#pragma once

#include <string>

// While it lives, a display that refuses the connection (Qt's fatal error) or does not answer
// within AnswerSeconds ends the program with ExitNoDisplay and one line of its own naming the
// display, in the user's language. One at a time; made before the application object, destroyed
// once that is made.
class TDisplayWatch {
 public:
  static constexpr unsigned AnswerSeconds = 10;

  explicit TDisplayWatch(const std::string& display);
  ~TDisplayWatch();
  TDisplayWatch(const TDisplayWatch&) = delete;
  TDisplayWatch& operator=(const TDisplayWatch&) = delete;
};

// The display the windows go to, as the environment names it: DISPLAY, else WAYLAND_DISPLAY,
// else the platform QT_QPA_PLATFORM names; "" when there is none.
std::string DisplayName();
