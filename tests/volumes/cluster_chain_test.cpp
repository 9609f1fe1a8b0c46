// Cluster chain walks through the first FAT: ends, FAT16's 0xFFF7..0xFFFE, loops, bounds.
#include <gtest/gtest.h>

#include "fat_image_builder.h"
#include "storage/memory_source.h"
#include "volumes/cluster_chain.h"

using namespace kfr;
using namespace kfr::volumes;

namespace {

// One table row: which FAT type to lay out, the FAT entries to write, the sectors-per-FAT limit,
// the cluster to start from, and the clusters the walk must return.
struct ChainCase {
    const char* name;
    bool fat32;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // cluster -> FAT entry
    std::uint32_t spf;
    std::uint32_t start;
    std::vector<std::uint32_t> expected;
};

// Links every even cluster from 2 to 40 to the next even one, then points 40 back to 6, so the
// walk meets its first repeat only after twenty clusters.
std::vector<std::pair<std::uint32_t, std::uint32_t>> fragmentedLoop()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint32_t c = 2; c < 40; c += 2) entries.push_back({c, c + 2});
    entries.push_back({40, 6});
    return entries;
}

// The twenty clusters 2, 4, ..., 40, which is the expected walk for fragmentedLoop before it
// reaches 6 again.
std::vector<std::uint32_t> fragmentedLoopClusters()
{
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t c = 2; c <= 40; c += 2) clusters.push_back(c);
    return clusters;
}

}  // namespace

TEST(ClusterChain, WalksTheFirstFat)
{
    // A cluster whose FAT entry lies in a sector at or past spf ends the walk after that cluster.
    // For example, FAT16 entry 0xFFF8 sits at byte 131056, relative FAT sector 255, so spf 4 stops
    // there while spf 256 reads 0xFFFF. Start 40000 maps to sector 156 against spf 1.
    const ChainCase cases[] = {
        {"three clusters then end", false, {{2, 3}, {3, 4}, {4, 0xFFFF}}, 4, 2, {2, 3, 4}},
        {"free entry ends it", false, {{2, 0}}, 4, 2, {2}},
        {"entry 1 ends it", false, {{2, 1}}, 4, 2, {2}},
        {"FAT16 0xFFF8 is followed, its FAT sector lies past SPF", false, {{2, 0xFFF8}}, 4, 2, {2, 0xFFF8}},
        {"FAT16 0xFFF8 followed into a sector within SPF", false, {{2, 0xFFF8}, {0xFFF8, 0xFFFF}}, 256, 2, {2, 0xFFF8}},
        {"loop stops at the first repeat", false, {{2, 3}, {3, 4}, {4, 2}}, 4, 2, {2, 3, 4}},
        {"self loop", false, {{5, 5}}, 4, 5, {5}},
        {"a loop back into the middle of a run", false, {{10, 11}, {11, 12}, {12, 13}, {13, 11}}, 4, 10, {10, 11, 12, 13}},
        // Twenty runs of one cluster each, then back to the third: found once the chain is
        // remembered cluster by cluster.
        {"a loop after many runs", false, fragmentedLoop(), 4, 2, fragmentedLoopClusters()},
        {"FAT32 end of chain", true, {{2, 3}, {3, 0x0FFFFFFF}}, 4, 2, {2, 3}},
        {"FAT32 high nibble counts: entry above 0x0FFFFFFE ends", true, {{2, 0x10000003}, {3, 4}}, 4, 2, {2}},
        {"FAT32 across FAT sectors", true, {{127, 128}, {128, 129}, {129, 0x0FFFFFFF}}, 4, 127, {127, 128, 129}},
        {"FAT32 0x0FFFFFF8 is followed like FAT16 0xFFF8", true, {{2, 0x0FFFFFF8}}, 4, 2, {2, 0x0FFFFFF8}},
        {"start beyond the FAT", false, {}, 1, 40000, {40000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FatImageBuilder b(1 + 300);
        // With the FAT at sector 1, entry n lies at byte 512 + 2n for FAT16 and 512 + 4n for
        // FAT32. For FAT32 cluster 128 that is byte 1024, the second FAT sector.
        const std::uint64_t fatStart = 1;
        for (const auto& [cluster, value] : c.entries) {
            if (c.fat32)
                b.put32(fatStart * 512 + cluster * 4ULL, value);
            else
                b.put16(fatStart * 512 + cluster * 2ULL, static_cast<std::uint16_t>(value));
        }
        storage::MemorySectorSource mem(b.bytes);
        VolumeParameters p;
        p.partType = c.fat32 ? "FAT32" : "FAT16";
        p.firstFat = fatStart;
        p.spf = c.spf;
        p.spc = 1;
        EXPECT_EQ(walkClusterChain(mem, p, c.start).clusters(), c.expected);
        // Through a reader kept across walks (a listing of many folders), twice; a reader of
        // the other FAT type is not taken.
        FatReader kept = directoryFatReader(mem, p);
        // The kept reader is used twice, so a second walk with a reader that has already read
        // sectors must return the same chain.
        EXPECT_EQ(walkClusterChain(mem, p, c.start, nullptr, &kept).clusters(), c.expected);
        EXPECT_EQ(walkClusterChain(mem, p, c.start, nullptr, &kept).clusters(), c.expected);
        // This reader has the opposite FAT type and a sector count one larger than spf. The
        // expectation is the same chain as the walk without a reader.
        FatReader other(mem, !p.isFat16(), p.firstFat, static_cast<std::uint64_t>(p.spf) + 1);
        EXPECT_EQ(walkClusterChain(mem, p, c.start, nullptr, &other).clusters(), c.expected);
    }
}

TEST(ClusterChain, UnknownFatOrStopGivesTheFirstClusterOnly)
{
    storage::MemorySectorSource mem(std::vector<std::uint8_t>(4 * 512, 0));
    VolumeParameters p;
    p.partType = "FAT16";
    p.spf = 2;
    EXPECT_EQ(walkClusterChain(mem, p, 7).clusters(), std::vector<std::uint32_t>{7});  // firstFat 0: unknown
    p.firstFat = 1;
    // Stop is already set, so the walk returns the start cluster before it follows any FAT entry.
    std::atomic<bool> stop{true};
    EXPECT_EQ(walkClusterChain(mem, p, 7, &stop).clusters(), std::vector<std::uint32_t>{7});
}
