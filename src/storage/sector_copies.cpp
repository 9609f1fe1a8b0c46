// Kept copies of single sectors.
#include "storage/sector_copies.h"

#include <algorithm>

#include "storage/sector_source.h"

namespace kfr::storage {

SectorCopies::SectorCopies(std::size_t capacity) : m_capacity(capacity)
{
    // Reserving both tables up front means keep() never reallocates until capacity sectors are
    // held.
    m_sectors.reserve(capacity);
    m_bytes.reserve(capacity * kSectorSize);
}

bool SectorCopies::keep(std::uint64_t sector, std::span<const std::uint8_t> bytes)
{
    if (m_sectors.size() >= m_capacity || bytes.size() < kSectorSize) return false;
    // Sectors must strictly ascend, so a duplicate is refused; this keeps find()'s binary search
    // valid.
    if (!m_sectors.empty() && sector <= m_sectors.back()) return false;
    m_sectors.push_back(sector);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.begin() + kSectorSize);
    return true;
}

void SectorCopies::append(const SectorCopies& later)
{
    // Stops at the first refusal: once full, or if later's first sector is not above this one's
    // last.
    for (std::size_t i = 0; i < later.m_sectors.size(); ++i)
        if (!keep(later.m_sectors[i], std::span(later.m_bytes).subspan(i * kSectorSize, kSectorSize))) return;
}

std::span<const std::uint8_t> SectorCopies::find(std::uint64_t sector) const
{
    const auto it = std::lower_bound(m_sectors.begin(), m_sectors.end(), sector);
    // With kept sectors {10, 12}, asking for 11 lands on 12, which differs, so the result is
    // empty.
    if (it == m_sectors.end() || *it != sector) return {};
    const auto at = static_cast<std::size_t>(it - m_sectors.begin()) * kSectorSize;
    return std::span(m_bytes).subspan(at, kSectorSize);
}

}  // namespace kfr::storage
