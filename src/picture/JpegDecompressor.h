// A libjpeg decompressor over bytes held in memory, with the program's own source and error
// managers. libjpeg reports fatal errors through error_exit, which must not return: ours
// longjmps back to the setjmp of the function that called into the library, and that function
// returns false so that its C++ caller can throw. No C++ exception ever unwinds through
// libjpeg's C frames.
//
// A function that calls into libjpeg does so after `if (setjmp(d.error.jump)) return false;`
// and keeps no object with a destructor in its own frame.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <memory>
#include <vector>

#include "files/Descriptor.h"
#include "picture/Bitmap.h"

// The largest picture DecodeTo takes (width times height): far beyond any camera sheet, small
// enough that the bitmap and libjpeg's buffers for it fit in memory.
inline constexpr long long MaxDecodePixels = 100'000'000;

// pub.num_warnings counts the library's warnings; firstWarning holds the first one's text, and
// warningsPastEnd counts those that came after the source ran out (data found missing).
struct TErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char firstWarning[JMSG_LENGTH_MAX];
  int warningsPastEnd;
};

// Bytes read from a file at a time.
inline constexpr std::size_t ReadBlock = 64 << 10;

// Hands the bytes to libjpeg all at once, then, where a file goes on past them (fileLeft), the
// file's next ReadBlock bytes each time libjpeg asks. When they run out it fails with
// JERR_INPUT_EMPTY if nothing was delivered yet, else it warns and supplies a fake end of image
// (and notes it in exhausted: a header read from the first part of a file needs more of it). A
// file that fails to read or ends early fails with readFailed set (readErrno, 0 for the end).
struct TMemorySource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  std::size_t size;
  std::size_t position;
  bool delivered;
  bool exhausted;
  int fd;
  std::uint64_t fileLeft;
  JOCTET* block;
  bool readFailed;
  int readErrno;
};

// libjpeg reads every scan a file has, however many, and each scan costs a pass over the blocks
// of its components however little data it holds: a few hundred nearly empty scans of a large
// picture, in a file of a few hundred kilobytes, keep the decoder busy for half a minute. The
// progressions of cjpeg and ImageMagick pass over a picture's blocks five or six times (a
// component's blocks counted once for each scan it is in); a file whose scans pass over them more
// than this many times is refused when the scan that goes past it begins. A picture of one, three
// or four components (the others are refused before decoding) thus has fewer than 300 scans.
inline constexpr int MaxBlockPasses = 16;

// A progress monitor that stops the decoder before the scan that takes a file past
// MaxBlockPasses.
struct TScanLimit {
  jpeg_progress_mgr pub;
  int scan;                  // the last scan counted
  std::uint64_t scanBlocks;  // the blocks of the scans counted
  bool exceeded;
};

class TDecompressor {
 public:
  TDecompressor(const std::uint8_t* data, std::size_t size);
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;
  ~TDecompressor();

  // Throws the failure that made a protected call return false: EJpegError with the library's
  // code and libjpeg's text, the program's own message for a file whose scans cost too much, or
  // std::bad_alloc when the library ran out of memory.
  [[noreturn]] void Throw() const;

  // The bytes the source reads have moved (and may have grown): it goes on at the same offset
  // in the new ones. For a decompressor between two calls into libjpeg.
  void MoveSource(const std::uint8_t* data, std::size_t size);
  // Once its bytes run out, the source goes on with the next `bytes` of file, read a block at a
  // time: the file is read no further than the decode asks.
  void ReadOnFrom(std::unique_ptr<TDescriptor> file, std::uint64_t bytes);

  jpeg_decompress_struct cinfo;
  TErrorManager error;
  TMemorySource source;
  TScanLimit scanLimit;
  bool created = false;

 private:
  std::unique_ptr<TDescriptor> file_;
  std::unique_ptr<JOCTET[]> block_;
};

// Creates the decompressor, installs the scan limit and reads the header (an image required);
// false after an error.
bool ReadHeader(TDecompressor& d);

// Checks, after the header, that the program can hold the picture (RGB or grayscale output,
// at most MaxDecodePixels) and returns whether its output for a display of displayBitsPerPixel
// is 8-bit with the library's colour map (grayscale output, or a display of 8 bits or less)
// rather than 24-bit. Throws the program's refusal.
bool CheckedQuantize(const jpeg_decompress_struct& cinfo, int displayBitsPerPixel);

// Bytes of libjpeg's own buffers for decoding the picture whose header has been read: the whole
// picture's coefficients for a file of several scans (progressive), the full-picture buffer of
// the two-pass colour quantizer, and a few rows of working strips. The bitmap is not included.
std::uint64_t LibraryMemory(const jpeg_decompress_struct& cinfo, bool quantize);

// Whether the file has several scans (progressive), from its header.
bool SeveralScans(const jpeg_decompress_struct& cinfo);

// Starts decompression with the program's settings: full size, block smoothing, and either the
// library's colour map of at most 236 colours (quantize) or blue, green, red rows. False after
// an error.
bool StartDecompress(TDecompressor& d, bool quantize);

// Whether a decode that has read its file to the end had all of its data: the source never ran
// out, or, for a progressive file, it ran out only where the end-of-image marker should be, every
// coefficient of every component sent to its last bit. Asked before the decode is finished, which
// frees the coefficients' bookkeeping with the rest of the picture.
bool ReadWhole(const TDecompressor& d);

// The palette of a quantized decode: the library's colour map.
std::vector<TPaletteEntry> ColourMap(const jpeg_decompress_struct& cinfo);
