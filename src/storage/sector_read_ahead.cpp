// Reading single sectors with a window ahead.
#include "storage/sector_read_ahead.h"

#include <algorithm>

namespace kfr::storage {

SectorReadAhead::SectorReadAhead(const SectorSource& source, std::uint64_t first, std::uint64_t count,
                                 std::uint32_t windowSectors, Lookups lookups, ScatteredWay way)
    : m_source(source), m_first(first), m_count(count), m_window(std::max<std::uint32_t>(windowSectors, 1)),
      m_lookups(lookups), m_image(lookups == Lookups::Scattered && way != ScatteredWay::Read ? source.imageFile()
                                                                                           : std::nullopt),
      m_way(way)
{
}

namespace {

// How much of the file is asked about the page cache at once.
constexpr std::uint64_t kResidentBytes = 1u << 20;
// A reader that looks at a few sectors only (one folder listed) reads them: mapping costs more
// than that. One that goes on maps the file.
constexpr std::uint32_t kReadsBeforeMapping = 4;
// Sectors copied before the pages mapped so far are let go (they stay in the page cache): a
// listing that visits a whole volume does not hold every page it looked at.
constexpr std::uint32_t kCopiesBeforeRelease = 64;
// Lookups each way before the trial keeps the faster: more than the copies between two
// releases, so that the mapped lookups pay for pages faulted in again after one.
constexpr std::size_t kTrialLookups = 96;

}  // namespace

bool SectorReadAhead::copyMapped(std::uint64_t sector)
{
    // A guard already watching this thread (a sweep handing a mapped block over) must keep its watch.
    if (!m_image || MappedFaultGuard::activeHere()) return false;
    const std::uint64_t at = byteOffsetOf(sector);
    if (at > m_image->byteSize || m_image->byteSize - at < kSectorSize) return false;
    if (!m_map.mapped()) {
        if (++m_unmappedReads <= kReadsBeforeMapping) return false;
        // The whole region at once: its lookups jump about (a listing in tree order).
        const std::uint64_t start = byteOffsetOf(m_first);
        const std::uint64_t sectorsInFile = m_image->byteSize / kSectorSize + 1;
        const std::uint64_t end =
            std::min(m_image->byteSize, byteOffsetOf(m_first + std::min(m_count, sectorsInFile)));
        if (start >= end || !m_map.map(m_image->fd, start, static_cast<std::size_t>(end - start))) {
            m_image.reset();
            return false;
        }
        m_residentChunks.assign(static_cast<std::size_t>(m_map.length() / kResidentBytes + 1), false);
    }
    if (!m_map.covers(at, kSectorSize)) return false;
    // A chunk once found in the page cache is not asked about again: a page dropped since is
    // read from the disk through the mapping, and one that fails to read is caught below.
    const auto chunk = static_cast<std::size_t>((at - m_map.fileOffset()) / kResidentBytes);
    if (!m_residentChunks[chunk]) {
        const std::uint64_t from = m_map.fileOffset() + chunk * kResidentBytes;
        const std::uint64_t to = std::min(from + kResidentBytes, m_map.fileOffset() + m_map.length());
        if (m_map.resident(from, static_cast<std::size_t>(to - from)))
            m_residentChunks[chunk] = true;
        else if (!m_map.resident(at, kSectorSize))
            return false;  // read: that brings it into the page cache
    }
    if (++m_copies % kCopiesBeforeRelease == 0) m_map.releasePages();
    m_held.resize(kSectorSize);
    MappedFaultGuard::Faults faults;
    {
        MappedFaultGuard guard(m_map);
        const auto bytes = m_map.bytes(at, kSectorSize);
        std::copy(bytes.begin(), bytes.end(), m_held.begin());
        faults = guard.takeFaults();
    }
    if (faults.pageOffsets.empty() && !faults.overflowed) return true;
    // The guard put zeros where the page failed: the mapping no longer says what the file holds,
    // so this reader reads from here on.
    m_map.unmap();
    m_image.reset();
    return false;
}

void SectorReadAhead::noteLookup(bool mapped, std::chrono::steady_clock::duration took)
{
    const int way = mapped ? 1 : 0;
    m_trialSeconds[way] += std::chrono::duration<double>(took).count();
    ++m_trialLookups[way];
    m_mapTurn = !mapped;
    if (m_trialLookups[0] < kTrialLookups || m_trialLookups[1] < kTrialLookups) return;
    // The whole time each way took: what mapping costs comes in bursts (the pages let go, then
    // faulted in again), which a median of single lookups would leave out.
    m_way = m_trialSeconds[1] <= m_trialSeconds[0] ? ScatteredWay::Mapped : ScatteredWay::Read;
    if (m_way == ScatteredWay::Read) {
        m_map.unmap();
        m_image.reset();
    }
}

std::span<const std::uint8_t> SectorReadAhead::sector(std::uint64_t index)
{
    if (index >= m_count) return {};
    if (m_kept)
        if (const auto kept = m_kept->find(m_first + index); !kept.empty()) return kept;
    if (index < m_heldFirst || index >= m_heldFirst + m_heldCount) {
        const bool movingOn =
            m_heldCount > 0 && index >= m_heldFirst + m_heldCount && index - (m_heldFirst + m_heldCount) < m_window;
        // Scattered lookups take their sector alone, through the mapping where they can and it
        // pays. Once the file is mapped, the trial times single sectors taken each way in turn.
        const bool timed = m_image && m_way == ScatteredWay::Measured && m_map.mapped();
        const auto began = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        if (m_lookups == Lookups::Scattered && (m_way != ScatteredWay::Measured || m_mapTurn) &&
            copyMapped(m_first + index)) {
            if (timed) noteLookup(true, std::chrono::steady_clock::now() - began);
            m_heldFirst = index;
            m_heldCount = 1;
            return std::span<const std::uint8_t>(m_held).first(kSectorSize);
        }
        const std::uint32_t want = movingOn ? m_window : 1;
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, m_count - index));
        m_held.resize(static_cast<std::size_t>(count) * kSectorSize);
        // A read reaching the medium's end leaves the rest as it was: it must read as zeros, not
        // as an earlier window's bytes. Elsewhere every byte is read over.
        const std::uint64_t mediumEnd = m_source.sectorCount();
        if (mediumEnd == 0 || m_first + index + count >= mediumEnd) std::fill(m_held.begin(), m_held.end(), 0);
        m_heldFirst = index;
        m_heldCount = count;
        if (!m_source.read(m_first + index, count, m_held)) {
            m_held.assign(kSectorSize, 0);
            m_heldCount = 1;
            if (!m_source.read(m_first + index, 1, m_held)) {
                m_heldFirst = UINT64_MAX;
                m_heldCount = 0;
                return {};
            }
        }
        // A mapped page that failed meanwhile ended the mapping, and with it the trial.
        if (timed && count == 1 && m_image) noteLookup(false, std::chrono::steady_clock::now() - began);
    }
    return std::span<const std::uint8_t>(m_held).subspan(static_cast<std::size_t>(index - m_heldFirst) * kSectorSize,
                                                          kSectorSize);
}

}  // namespace kfr::storage
