// How much memory the sheets may take: a share of what the machine, the process's control group
// and its resource limits allow, the refusal of a sheet that needs more, and memory sizes as
// people write and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// What takes address space besides the memory the sheets are counted for: the stack of each
// thread that exports them (kinoquad-export gives its workers this much, eight times the most
// any format was seen to use), and each of the heap's arenas but the main one, which reserves
// 64 MiB however little it holds (see process/HeapTuning.h).
inline constexpr std::uint64_t WorkerStackSize = std::uint64_t{1} << 20;
inline constexpr std::uint64_t HeapArenaReserve = std::uint64_t{64} << 20;

// The heap arenas, the main one counted, that a process keeps to under its address-space limit
// (ulimit -v): their reservations take at most an eighth of it. 0 when there is no such limit.
int HeapArenasAllowed();

// Half of the smallest of physical memory, the control group's memory limit and the process's
// data limit; and, under an address-space limit, half of what is left of it besides the process
// as it is, the stacks of `workers` threads and an arena each (up to HeapArenasAllowed).
std::uint64_t SystemMemoryLimit(int workers = 1);

// The memory limit of the control group that groupsFile (laid out as /proc/self/cgroup) gives
// for the process and of every group above it, in the hierarchies mounted under root (version 2
// at root, version 1's memory controller at root/memory): the smallest, or UINT64_MAX when no
// group has one.
std::uint64_t ControlGroupLimit(const std::string& groupsFile = "/proc/self/cgroup",
                                const std::string& root = "/sys/fs/cgroup");

// What a memory need is for, which its refusal names: reading a picture (a bare number of
// bytes), or exporting it in a format (Export: the format's title, "GIF").
struct TMemoryNeed {
  TMemoryNeed(std::uint64_t bytes, std::string exportTitle = {})  // NOLINT: a read's need
      : Bytes(bytes), Export(std::move(exportTitle)) {}
  std::uint64_t Bytes;
  std::string Export;  // empty: a read
};

// Throws msg::NotEnoughMemory (msg::NotEnoughMemoryToExport for an export), with both sizes,
// when need is above limit. The limit is told as limitText where the user gave it ("1500K"),
// the need then in the same unit ("1,563 KB"); without limitText both as MemoryText says them,
// the need rounded up and the limit down, so that the need always reads as the larger.
void CheckMemoryNeed(const TMemoryNeed& need, std::uint64_t limit,
                     const std::string& limitText = {});

enum class TRounding { Down, Up };

// A size for people, in units of 1024: bytes below 1 KB, KB below 1 MB, MB below 10 GB, GB from
// there; three significant figures below 100 units, whole units from there, trailing zeros left
// out ("1.53 MB", "12.5 MB", "287 MB", "2 MB", "12 GB").
std::string MemoryText(std::uint64_t bytes, TRounding rounding = TRounding::Up);

// "512M", "2G", "1500K" or a number of bytes (K, M, G, T count in 1024s, either case); nullopt
// for anything else, zero or too large.
std::optional<std::uint64_t> ParseMemorySize(const std::string& text);

// The units ParseMemorySize takes after the number: "KMGT".
std::string MemorySuffixes();
