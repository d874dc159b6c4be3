// A GIF counts delays in hundredths of a second.
#pragma once

// The delay of frame index in hundredths of a second when each frame shows for frameDelayMs:
// the run's length up to the frame's end, rounded, less that up to its start, so that the run
// keeps its exact length (13, 12, 13, ... for 125 ms).
int GifDelayCs(int index, int frameDelayMs);
