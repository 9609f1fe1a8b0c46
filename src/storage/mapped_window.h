// Read-only mappings of image files. A save hands the kernel bytes of the mapped image to write,
// never touching them itself: a page that cannot be read then fails that write instead of raising
// SIGBUS. Whether a range is in the page cache is asked through a mapping as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kfr::storage {

// A read-only mapping of part of a file.
class MappedWindow {
public:
    MappedWindow() = default;
    ~MappedWindow() { unmap(); }
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Maps length bytes of fd from byteOffset (rounded down to a page). Any earlier mapping is
    // dropped first. False when the mapping fails.
    bool map(int fd, std::uint64_t byteOffset, std::size_t length);
    void unmap();

    bool mapped() const { return m_base != nullptr; }
    // Whether [byteOffset, byteOffset + length) of the file lies inside the mapping.
    bool covers(std::uint64_t byteOffset, std::size_t length) const;
    // The bytes of the file at [byteOffset, byteOffset + length); covers() must hold.
    std::span<const std::uint8_t> bytes(std::uint64_t byteOffset, std::size_t length) const;
    // Whether every page of [byteOffset, byteOffset + length) is in the page cache and up to
    // date, so reading it through the mapping needs no I/O and cannot fail.
    bool resident(std::uint64_t byteOffset, std::size_t length) const;
    // Lets go of the pages mapped so far: they stay in the page cache, and reading them again
    // maps them again. A long copy through a large window then does not hold all it has read.
    void releasePages() const;

    const std::uint8_t* base() const { return m_base; }
    std::size_t length() const { return m_length; }
    std::uint64_t fileOffset() const { return m_fileOffset; }

private:
    std::uint8_t* m_base = nullptr;
    std::size_t m_length = 0;
    std::uint64_t m_fileOffset = 0;
};

// The size of a memory page.
std::size_t pageBytes();

}  // namespace kfr::storage
