// Copies of single sectors that a sweep read anyway, for lookups of the same sectors later: a
// scan followed by a listing of every folder reads each folder's first directory sector twice
// otherwise, and on a medium of small clusters that second reading costs as much as the sweep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/memory_room.h"

namespace kfr::storage {

class SectorCopies {
public:
    SectorCopies() = default;
    // Room for up to capacity sectors; set aside, taken as sectors are kept.
    explicit SectorCopies(std::size_t capacity);

    // Keeps a copy of one sector's 512 bytes unless the copies are full (false then). Sectors come
    // in ascending order; one at or below the last kept is not kept.
    bool keep(std::uint64_t sector, std::span<const std::uint8_t> bytes);
    // Takes over later's copies, all of whose sectors lie above this one's; as many as fit.
    void append(const SectorCopies& later);
    // The kept bytes of sector, or empty when it was not kept.
    std::span<const std::uint8_t> find(std::uint64_t sector) const;

    std::size_t size() const { return m_sectors.size(); }
    bool empty() const { return m_sectors.empty(); }
    std::size_t capacity() const { return m_capacity; }

private:
    LargeVector<std::uint64_t> m_sectors;  // ascending
    LargeVector<std::uint8_t> m_bytes;     // 512 a sector, in the same order
    std::size_t m_capacity = 0;
};

}  // namespace kfr::storage
