// A file's bytes written from their pieces: in order, whole, however the descriptor takes them.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/SafeFile.h"

namespace {

std::atomic<int> gAlarms{0};

// More pieces than one call takes (IOV_MAX), of sizes from none to more than a pipe holds, into
// a pipe read a little at a time, with a signal every 100 microseconds that does not restart
// the call: the writes stop short, mid-piece too, or take nothing (EINTR), and go on.
TEST(WritePieces, EveryByteArrivesInOrderThroughShortWrites) {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::vector<iovec> pieces;
  const std::size_t sizes[] = {0, 1, 7, 4096, 100'000, 3};
  for (int i = 0; i < 3 * IOV_MAX; ++i) {
    std::vector<std::uint8_t> block(sizes[i % std::size(sizes)] / (i % 5 == 4 ? 1 : 8) + i % 2);
    for (std::size_t b = 0; b < block.size(); ++b) block[b] = static_cast<std::uint8_t>(i + b);
    blocks.push_back(std::move(block));
  }
  for (auto& block : blocks) pieces.push_back({block.data(), block.size()});
  const std::vector<std::uint8_t> expected = Joined(pieces);
  ASSERT_GT(expected.size(), 1'000'000u);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  TDescriptor reader(ends[0]), writer(ends[1]);
  std::vector<std::uint8_t> got;
  std::thread read([&] {
    std::uint8_t chunk[3000];
    // The signals go to the writer alone.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    for (;;) {
      const ssize_t n = ::read(reader.Get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      got.insert(got.end(), chunk, chunk + n);
    }
  });
  struct sigaction count {
  }, old{};
  count.sa_handler = [](int) { ++gAlarms; };  // no SA_RESTART
  ASSERT_EQ(::sigaction(SIGALRM, &count, &old), 0);
  const itimerval often{{0, 100}, {0, 100}}, off{};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &often, nullptr), 0);
  const bool written = WriteAll(writer.Get(), pieces);
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old, nullptr);
  writer.Close();
  read.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(got == expected);
  EXPECT_GT(gAlarms.load(), 0);
}

// A descriptor that takes nothing fails the write with its reason.
TEST(WritePieces, AFailedWriteTellsWhy) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  TDescriptor reader(ends[0]), writer(ends[1]);
  reader.Close();
  std::uint8_t bytes[10] = {};
  const iovec pieces[] = {{bytes, 4}, {bytes + 4, 6}};
  // SIGPIPE ignored, as the programs ignore it.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  const bool written = WriteAll(writer.Get(), pieces);
  const int error = errno;
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EPIPE);
}

}  // namespace
