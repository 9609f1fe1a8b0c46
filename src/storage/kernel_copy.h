// Copying bytes from one file to another inside the kernel, without carrying them through this
// process: copy_file_range within one kind of file system, sendfile across two (an image on a
// disk, the destination on a memory stick of another format).
#pragma once

#include <cstdint>

namespace kfr::storage {

// Which way the kernel copies between two files; Neither once both declined.
enum class KernelCopyWay : std::uint8_t { Range, Send, Neither };

struct KernelCopied {
    std::uint64_t bytes = 0;  // copied, from the start of the request
    int writeError = 0;       // errno when the destination refused the bytes (no room, too large)
};

// Copies up to length bytes of from, at fromOffset, to the file position of to (which moves on
// with them). It stops early without a writeError at the source's end, at a read error, or where
// the kernel copies neither way: the caller moves the rest itself. way is tried first and
// updated, so that a caller copying many files between the same two places finds the way once.
KernelCopied copyInKernel(int from, std::uint64_t fromOffset, int to, std::uint64_t length, KernelCopyWay& way);

}  // namespace kfr::storage
