// Making the kernel give fresh memory its pages ahead of use, and in large pages. A scan of a
// million folders writes hundreds of megabytes it has only reserved; each page faulted in one at a
// time on first write costs more than the write. Handed over in one call (on another thread while
// this one works), or two megabytes a fault, the pages are ready when the writing comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace kfr::storage {

// Asks the kernel to back the whole pages inside [begin, end) with writable memory now, without
// changing their bytes, in large pages where it can. A hint only: where the kernel cannot (before
// Linux 5.14), nothing happens.
void populateForWriting(const void* begin, const void* end);

// Asks the kernel to back the whole pages inside [begin, end) with large pages where it can: a
// fault then readies two megabytes instead of four kilobytes. Where a page fault is dear (seen on
// virtual machines) placing a million folders took a third of the time. A hint only.
void preferLargePages(const void* begin, const void* end);

// Room of at least bytes in whole large pages of their own, aligned to them and flagged for them,
// so that every page faults in two megabytes at once: memory from the allocator starts and ends
// anywhere, and up to four megabytes at its edges faulted in a page at a time (on a virtual
// machine where a fault costs 11 microseconds, a million folders' tables lost 50 ms so). Throws
// std::bad_alloc when there is no room.
void* allocateLargePages(std::size_t bytes);
// Gives back room allocateLargePages gave for the same bytes.
void freeLargePages(void* room, std::size_t bytes);

// Where large pages are worth their rounding: tables of a megabyte and more.
inline constexpr std::size_t kLargePageTableBytes = std::size_t{1} << 20;

// An allocator for large tables: a megabyte and more goes to large pages of its own, less to
// operator new.
template <typename T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count)
    {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargePageTableBytes) return std::allocator<T>().allocate(count);
        return static_cast<T*>(allocateLargePages(bytes));
    }
    void deallocate(T* room, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargePageTableBytes) return std::allocator<T>().deallocate(room, count);
        freeLargePages(room, bytes);
    }
    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

// A table that may hold millions of rows.
template <typename T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

}  // namespace kfr::storage
