// Kernel copies between files.
#include "storage/kernel_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/sendfile.h>
#include <unistd.h>

namespace kfr::storage {

namespace {

// What the kernel answers when this way of copying does not serve these two files.
bool declined(int err)
{
    return err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF;
}

bool refusedByDestination(int err)
{
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

}  // namespace

KernelCopied copyInKernel(int from, std::uint64_t fromOffset, int to, std::uint64_t length, KernelCopyWay& way)
{
    // Large requests: the kernel moves the pages itself, and each call costs a system call; a
    // bound keeps a stop request from waiting on one huge call.
    constexpr std::uint64_t kRequestBytes = 16u << 20;
    KernelCopied copied;
    if (fromOffset > static_cast<std::uint64_t>(INT64_MAX)) return copied;
    length = std::min(length, static_cast<std::uint64_t>(INT64_MAX) - fromOffset);
    while (copied.bytes < length && way != KernelCopyWay::Neither) {
        auto at = static_cast<off_t>(fromOffset + copied.bytes);
        const auto request = static_cast<std::size_t>(std::min(kRequestBytes, length - copied.bytes));
        const ssize_t n = way == KernelCopyWay::Range ? ::copy_file_range(from, &at, to, nullptr, request, 0)
                                                      : ::sendfile(to, from, &at, request);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            if (refusedByDestination(err)) {
                copied.writeError = err;
                break;
            }
            // Nothing of this request was copied, so the destination's position is where it was.
            if (declined(err) && copied.bytes == 0) {
                way = way == KernelCopyWay::Range ? KernelCopyWay::Send : KernelCopyWay::Neither;
                continue;
            }
            break;  // a read error: the caller reads the rest and reports what it cannot
        }
        if (n == 0) break;  // the end of the source
        copied.bytes += static_cast<std::uint64_t>(n);
    }
    return copied;
}

}  // namespace kfr::storage
