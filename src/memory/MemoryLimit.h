// How much memory the decodes of sheets may take: a share of what the machine, the process's
// control group and its resource limits allow, and the refusal of a sheet that needs more.
#pragma once

#include <cstdint>
#include <string>

// Half of the smallest of physical memory, the control group's memory limit and the process's
// address-space and data limits.
std::uint64_t SystemMemoryLimit();

// Throws msg::NotEnoughMemory, with both sizes, when need is above limit; the limit told as
// limitText where the user gave it ("1K"), else as MemoryText says it.
void CheckMemoryNeed(std::uint64_t need, std::uint64_t limit, const std::string& limitText = {});

// A size for people: "590 MB" (mebibytes, rounded up), "3.5 GB" from 10 GB on.
std::string MemoryText(std::uint64_t bytes);
