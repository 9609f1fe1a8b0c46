// Cluster chain walks and the FAT entry reader.
#include "volumes/cluster_chain.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "storage/bytes.h"

namespace kfr::volumes {

namespace {
// FAT sectors fetched per read: chains mostly run forward through neighbouring FAT sectors.
constexpr std::uint32_t kCacheSectors = 64;
// Both end values are used only under the BeforeFreeOrEndMark rule, where any entry at or above
// them ends the chain; a FAT32 entry is masked first.
constexpr std::uint32_t kFat16ChainEnd = 0xFFF8;
constexpr std::uint32_t kFat32ChainEnd = 0x0FFFFFF8;
// The top four bits of a FAT32 entry are reserved and not part of the cluster number.
constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFF;
}  // namespace

// The FAT region is read through a read-ahead over fatSectors sectors from fatStart, up to 64 at a
// time, so walks that run forward share each fetched window.
FatReader::FatReader(const storage::SectorSource& source, bool fat16, std::uint64_t fatStart, std::uint64_t fatSectors)
    : m_sectors(source, fatStart, fatSectors, kCacheSectors), m_fat16(fat16)
{
}

// A 512-byte sector holds 256 two-byte FAT16 entries or 128 four-byte FAT32 entries: FAT32 cluster
// 300 lies in region sector 300 / 128 = 2, at byte (300 % 128) * 4 = 176. On false, value is left
// untouched, and FAT32 entries come back unmasked.
bool FatReader::entry(std::uint32_t cluster, std::uint32_t& value)
{
    if (m_sectors.first() == 0) return false;  // the copy is unknown
    const std::uint32_t perSector = m_fat16 ? 256 : 128;
    const auto bytes = m_sectors.sector(cluster / perSector);
    if (bytes.empty()) return false;
    const std::size_t index = static_cast<std::size_t>(cluster % perSector) * (m_fat16 ? 2 : 4);
    value = m_fat16 ? readLe16(bytes, index) : readLe32(bytes, index);
    return true;
}

void ClusterChain::append(std::uint32_t cluster)
{
    // A cluster that directly follows the last run extends it; a run already at UINT32_MAX
    // clusters starts a new one. clusterCount counts every append, so it matches what clusters()
    // expands.
    if (!runs.empty() && runs.back().first + runs.back().count == cluster && runs.back().count < UINT32_MAX)
        ++runs.back().count;
    else
        runs.push_back({cluster, 1});
    ++clusterCount;
}

std::vector<std::uint32_t> ClusterChain::clusters() const
{
    std::vector<std::uint32_t> all;
    all.reserve(static_cast<std::size_t>(clusterCount));
    for (const ClusterRun& run : runs)
        for (std::uint32_t i = 0; i < run.count; ++i) all.push_back(run.first + i);
    return all;
}

ClusterChain followClusterChain(const storage::SectorSource& source, std::uint32_t firstCluster, const ChainWalk& walk)
{
    ClusterChain chain;
    chain.append(firstCluster);
    std::optional<FatReader> own;
    // A caller's reader is reused only when it covers the same source and FAT extent; otherwise a
    // local reader lives for this walk alone.
    FatReader& fat = walk.reader && walk.reader->reads(source, walk.fat16, walk.fatStart, walk.fatSectors)
                         ? *walk.reader
                         : own.emplace(source, walk.fat16, walk.fatStart, walk.fatSectors);
    const bool endMarks = walk.endRule == ChainEndRule::BeforeFreeOrEndMark;
    const std::uint32_t largest = walk.fat16 ? 0xFFFE : 0x0FFFFFFE;
    const std::uint32_t firstEndMark = walk.fat16 ? kFat16ChainEnd : kFat32ChainEnd;
    auto stopped = [&] {
        for (const auto* flag : walk.stopFlags)
            if (flag && flag->load()) return true;
        return false;
    };
    // A revisit is a cluster already in the chain. Most chains (a folder's) are a few runs long
    // and are searched run by run; a chain of many runs is remembered cluster by cluster instead.
    constexpr std::size_t kRunsSearched = 16;
    std::unordered_set<std::uint32_t> seen;
    // The unsigned subtraction makes clusters below a run's first wrap to huge values, so only
    // next in [first, first + count) matches: a run of 10 with count 3 matches 12 (2 < 3) but not
    // 9. Past 16 runs the set is filled once from the runs, and each later call inserts next,
    // which is then appended.
    const auto revisits = [&](std::uint32_t next) {
        if (chain.runs.size() <= kRunsSearched) {
            return std::any_of(chain.runs.begin(), chain.runs.end(),
                               [next](const ClusterRun& run) { return next - run.first < run.count; });
        }
        if (seen.empty())
            for (const ClusterRun& run : chain.runs)
                for (std::uint32_t i = 0; i < run.count; ++i) seen.insert(run.first + i);
        return !seen.insert(next).second;
    };
    std::uint32_t c = firstCluster;
    for (;;) {
        // The limit is tested before each FAT read, so a TooLong chain ends holding maxClusters +
        // 1 clusters.
        if (chain.clusterCount > walk.maxClusters) {
            chain.stop = ChainStop::TooLong;
            break;
        }
        if (stopped()) {
            chain.stop = ChainStop::Stopped;
            break;
        }
        std::uint32_t next = 0;
        if (!fat.entry(c, next)) {
            chain.stop = ChainStop::Unreadable;
            break;
        }
        // Without this mask, under WithinClusterValues a FAT32 entry with reserved top bits set
        // exceeds largest and ends the chain as an end mark.
        if (endMarks && !walk.fat16) next &= kFat32EntryMask;
        if (next == 0 || next == 1) {
            chain.stop = next == 0 ? ChainStop::FreeEntry : ChainStop::BadEntry;
            break;
        }
        if (endMarks ? next >= firstEndMark : next > largest) {
            chain.stop = ChainStop::EndMark;
            break;
        }
        if (walk.stopAtRevisit && revisits(next)) {
            chain.stop = ChainStop::Revisit;
            break;
        }
        chain.append(next);
        c = next;
    }
    return chain;
}

ClusterChain walkClusterChain(const storage::SectorSource& source, const VolumeParameters& params,
                              std::uint32_t firstCluster, const std::atomic<bool>* stopRequested, FatReader* reader)
{
    ChainWalk walk;
    walk.fat16 = params.isFat16();
    walk.fatStart = params.firstFat;
    walk.fatSectors = static_cast<std::uint64_t>(params.spf) + 1;
    // Folder walks end on any value beyond the largest cluster number and stop at the first
    // revisited cluster.
    walk.endRule = ChainEndRule::WithinClusterValues;
    walk.stopAtRevisit = true;
    walk.stopFlags = {stopRequested};
    walk.reader = reader;
    return followClusterChain(source, firstCluster, walk);
}

FatReader directoryFatReader(const storage::SectorSource& source, const VolumeParameters& params)
{
    // The same copy and extent walkClusterChain names, so that its walks take this reader.
    return FatReader(source, params.isFat16(), params.firstFat, static_cast<std::uint64_t>(params.spf) + 1);
}

}  // namespace kfr::volumes
