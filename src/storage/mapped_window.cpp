// Mapped windows of image files.
#include "storage/mapped_window.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace kfr::storage {

std::size_t pageBytes()
{
    static const std::size_t bytes = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
    }();
    return bytes;
}

bool MappedWindow::map(int fd, std::uint64_t byteOffset, std::size_t length)
{
    unmap();
    const std::uint64_t start = byteOffset - byteOffset % pageBytes();
    const std::size_t total = length + static_cast<std::size_t>(byteOffset - start);
    if (total == 0) return false;
    void* base = ::mmap(nullptr, total, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) return false;
    m_base = static_cast<std::uint8_t*>(base);
    m_length = total;
    m_fileOffset = start;
    return true;
}

void MappedWindow::unmap()
{
    if (m_base) ::munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
    m_fileOffset = 0;
}

void MappedWindow::releasePages() const
{
    if (m_base) ::madvise(m_base, m_length, MADV_DONTNEED);
}

bool MappedWindow::covers(std::uint64_t byteOffset, std::size_t length) const
{
    return m_base && byteOffset >= m_fileOffset && byteOffset - m_fileOffset <= m_length &&
           length <= m_length - (byteOffset - m_fileOffset);
}

std::span<const std::uint8_t> MappedWindow::bytes(std::uint64_t byteOffset, std::size_t length) const
{
    return {m_base + (byteOffset - m_fileOffset), length};
}

bool MappedWindow::resident(std::uint64_t byteOffset, std::size_t length) const
{
    if (!covers(byteOffset, length) || length == 0) return false;
    const std::size_t page = pageBytes();
    const std::size_t from = static_cast<std::size_t>(byteOffset - m_fileOffset) / page * page;
    const std::size_t to = static_cast<std::size_t>(byteOffset - m_fileOffset) + length;
    const std::size_t pages = (to - from + page - 1) / page;
    // A small buffer on the stack for the usual block; larger spans are asked in pieces.
    unsigned char state[256];
    for (std::size_t done = 0; done < pages;) {
        const std::size_t n = std::min(pages - done, sizeof state);
        if (::mincore(m_base + from + done * page, n * page, state) != 0) return false;
        // Bit 0: the page is in the page cache and up to date.
        for (std::size_t i = 0; i < n; ++i)
            if (!(state[i] & 1)) return false;
        done += n;
    }
    return true;
}

}  // namespace kfr::storage
