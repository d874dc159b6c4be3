// An encoder's failure says which format could not be written, and gives the library's own words
// for why as the detail. The failures are the libraries' own, met through the real modules: this
// program exports three of the libraries' functions, which the modules' calls reach first (the
// loader looks in the program before a module's own libraries), and which, when armed, hand the
// library a call it refuses.
#include <gif_lib.h>
#include <spng.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcSrc.h"
#include "encoders/FrameEncode.h"
#include "messages/Messages.h"

namespace {

enum class TFault { None, Png, Gif, Webp };
TFault armed = TFault::None;

}  // namespace

// The library's own function of that name, found after this program's.
template <class F>
F Real(F, const char* name) {
  void* address = ::dlsym(RTLD_NEXT, name);
  if (!address) std::abort();  // the library is linked: there is no test without it
  return reinterpret_cast<F>(address);
}

extern "C" {
// A row one byte short.
int spng_encode_row(spng_ctx* ctx, const void* row, size_t len) {
  static const auto real = Real(&spng_encode_row, "spng_encode_row");
  return real(ctx, row, armed == TFault::Png ? len - 1 : len);
}
// More pixels than the image holds.
int EGifPutLine(GifFileType* gif, GifPixelType* line, int length) {
  static const auto real = Real(&EGifPutLine, "EGifPutLine");
  return real(gif, line, armed == TFault::Gif ? INT_MAX : length);
}
// A compression method that does not exist.
int WebPAnimEncoderAdd(WebPAnimEncoder* encoder, WebPPicture* frame, int timestamp,
                       const WebPConfig* config) {
  static const auto real = Real(&WebPAnimEncoderAdd, "WebPAnimEncoderAdd");
  if (armed != TFault::Webp || !config) return real(encoder, frame, timestamp, config);
  WebPConfig refused = *config;
  refused.method = 7;
  return real(encoder, frame, timestamp, &refused);
}
}

namespace {

struct TFaultCase {
  const char* Name;
  TFault Fault;
  std::function<void(const std::vector<TBitmap>&)> Encode;
  const char* Format;  // as the message names it
  std::string Detail;  // the library's words
};

void PrintTo(const TFaultCase& c, std::ostream* out) {
  *out << c.Name;
}

class EncoderFault : public testing::TestWithParam<TFaultCase> {
 protected:
  void TearDown() override { armed = TFault::None; }
};

TEST_P(EncoderFault, NamesTheFormatAndGivesTheLibrarysWordsAsTheDetail) {
  const TFaultCase& c = GetParam();
  const std::vector<TBitmap> frames(FrameCount, TBitmap(16, 12, TPixelFormat::pf24bit));
  ASSERT_NO_THROW(c.Encode(frames));  // the wrappers pass calls on unchanged until armed
  armed = c.Fault;
  try {
    c.Encode(frames);
    ADD_FAILURE() << "encoded";
  } catch (const EKinoqError& e) {
    EXPECT_EQ(e.Message().Id, msg::EncodeError);
    EXPECT_EQ(e.Args(), std::vector<std::string>{c.Format});
    EXPECT_EQ(e.what(), MessageText(msg::EncodeError, {c.Format}));
    EXPECT_EQ(e.Detail(), c.Detail);
    EXPECT_EQ(e.ErrorNumber(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, EncoderFault,
    testing::Values(TFaultCase{"png", TFault::Png,
                               [](const std::vector<TBitmap>& frames) { EncodePng(frames[0]); },
                               "PNG", spng_strerror(SPNG_EBUFSIZ)},
                    TFaultCase{"gif", TFault::Gif,
                               [](const std::vector<TBitmap>& frames) { EncodeGif(frames, {}); },
                               "GIF", GifErrorString(E_GIF_ERR_DATA_TOO_BIG)},
                    TFaultCase{"webp", TFault::Webp,
                               [](const std::vector<TBitmap>& frames) { EncodeWebp(frames, {}); },
                               "WebP", "ERROR adding frame: Invalid WebPConfig."}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
