// Single sectors of one region of a source, for readers that look up many (FAT entries along
// chains, folders' directories named one after another). Most lookups need one sector and the
// next lies anywhere, so one sector is read; the sectors ahead are read at once only when the
// lookups move on just past what is held (a long chain, folders in cluster order). Lookups that
// are scattered over the medium (folders listed in tree order) take each sector through a mapping
// of an image file whose pages are in the page cache where that is faster than reading each: they
// then copy the sectors they look at, not the windows around them. Lookups in order are served
// best by the windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "storage/mapped_window.h"
#include "storage/sector_copies.h"
#include "storage/sector_source.h"

namespace kfr::storage {

class SectorReadAhead {
public:
    // How the lookups go: on through the medium, or here and there over it.
    enum class Lookups { InOrder, Scattered };
    // How scattered lookups take sectors of an image file: timed both ways on alternate lookups
    // until each has served a hundred or so, then the faster (a page fault costs anything from a
    // fraction of a read to ten times one, by machine); or always one way.
    enum class ScatteredWay { Measured, Mapped, Read };
    // Sectors [first, first + count) of source, up to windowSectors read at a time.
    SectorReadAhead(const SectorSource& source, std::uint64_t first, std::uint64_t count, std::uint32_t windowSectors,
                    Lookups lookups = Lookups::InOrder, ScatteredWay way = ScatteredWay::Measured);

    // The 512 bytes of the region's sector index, valid until the next call; empty when it lies
    // past the region or cannot be read. Bytes past the medium's end read as zeros. One bad sector
    // does not cost its neighbours: a window that cannot be read is tried for the sector alone.
    std::span<const std::uint8_t> sector(std::uint64_t index);
    // Sectors of the source kept earlier (by a sweep that read them) are taken from copies
    // instead of being read again; copies must outlive this reader.
    void useCopies(const SectorCopies* copies) { m_kept = copies; }

    const SectorSource& source() const { return m_source; }
    std::uint64_t first() const { return m_first; }
    std::uint64_t count() const { return m_count; }

private:
    // Copies the medium's sector into the held bytes through the mapping; false when it must be
    // read (not an image file, not in the page cache, a partial last sector, a page that failed).
    bool copyMapped(std::uint64_t sector);
    // One timed lookup of the trial; settles the way once both have served enough.
    void noteLookup(bool mapped, std::chrono::steady_clock::duration took);

    const SectorSource& m_source;
    const SectorCopies* m_kept = nullptr;
    std::uint64_t m_first;
    std::uint64_t m_count;
    std::uint32_t m_window;
    std::vector<std::uint8_t> m_held;
    std::uint64_t m_heldFirst = UINT64_MAX;  // region index of the first sector held
    std::uint32_t m_heldCount = 0;
    Lookups m_lookups;
    std::optional<ImageFile> m_image;  // mapped for scattered lookups
    MappedWindow m_map;
    std::vector<bool> m_residentChunks;  // parts of the mapping found in the page cache
    std::uint32_t m_unmappedReads = 0;  // reads before the file was mapped
    std::uint32_t m_copies = 0;         // sectors copied through the mapping
    ScatteredWay m_way;
    bool m_mapTurn = true;                    // the trial's next lookup goes through the mapping
    double m_trialSeconds[2] = {0, 0};            // the trial's time each way: read, mapped
    std::uint32_t m_trialLookups[2] = {0, 0};     // and its lookups each way
};

}  // namespace kfr::storage
