// The frames of an export as kinoquad-export's --frames lists them: "1-8", "16-1", "1,3,5-9".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What ParseFrameList read: the frames' indexes (0 to 15) in the order listed, or the first part
// that is no frame nor range of frames.
struct TFrameList {
  std::vector<int> Frames;  // empty when the list is refused
  std::string BadPart;      // the refused part, as written (possibly empty: "1,,2")
};

// Reads text, parts separated by commas, each a frame number (1 to 16) or a range of two joined
// by a hyphen, counting down when the first is the larger ("16-1"). Nothing else is taken: no
// spaces, signs or empty parts.
TFrameList ParseFrameList(std::string_view text);
