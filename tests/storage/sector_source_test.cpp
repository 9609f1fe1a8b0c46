// Sector reads from image files: offsets, short reads at the end, missing paths, read-only use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "storage/memory_source.h"
#include "storage/sector_copies.h"
#include "storage/sector_read_ahead.h"
#include "storage/sector_source.h"
#include "test_support.h"

using namespace kfr;
using namespace kfr::storage;

namespace {

void writeAt(const std::string& path, std::uint64_t offset, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

}  // namespace

TEST(SectorRead, SectorZeroAndOffsetsBeyondFourGigaSectors)
{
    test::TempDir dir;
    const std::string image = dir.file("sparse.img");
    writeAt(image, 0, "first");
    // Sector 2^32 lies at byte 2^41; a sparse file holds it without using the space.
    writeAt(image, 0x20000000000ULL, "far away");
    std::array<std::uint8_t, 512> buf{};
    ASSERT_TRUE(readSectors(image, 0, 1, buf));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5), "first");
    ASSERT_TRUE(readSectors(image, 0x100000000ULL, 1, buf));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 8), "far away");
}

// A read past the end succeeds: the partial last sector reads as zeros past the file's end and
// the buffer past it is left as it was. A file cut short since it was opened has lost whole
// sectors: reading them fails and hands over nothing the buffer held before.
TEST(SectorRead, ShortReadAtEndAndAFileCutShort)
{
    test::TempDir dir;
    const std::string image = dir.file("short.img");
    writeAt(image, 0, std::string(512 + 100, 'a'));
    std::array<std::uint8_t, 1024> buf;
    buf.fill(0xCC);
    ASSERT_TRUE(readSectors(image, 1, 2, buf));
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[99], 'a');
    EXPECT_EQ(buf[100], 0);
    EXPECT_EQ(buf[511], 0);
    EXPECT_EQ(buf[512], 0xCC);
    // Starting past the end reads nothing.
    EXPECT_FALSE(readSectors(image, 5, 1, buf));

    const std::string cut = dir.file("cut.img");
    writeAt(cut, 0, std::string(4 * 512, 'b'));
    auto source = FileSectorSource::open(cut);
    ASSERT_TRUE(source.ok());
    ASSERT_EQ(::truncate(cut.c_str(), 512 + 100), 0);
    buf.fill(0xCC);
    EXPECT_FALSE((*source)->read(1, 2, buf));
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xCC), 0);
    EXPECT_TRUE((*source)->read(1, 1, buf));  // the sector the cut goes through: zeros past it
    EXPECT_EQ(buf[99], 'b');
    EXPECT_EQ(buf[100], 0);
    EXPECT_FALSE((*source)->read(2, 1, buf));
}

// An image file cut short while its sectors are taken through the mapping: the sectors gone read
// as unreadable (an empty answer), those left as they are, and the process goes on; once the
// file is whole again its sectors read as it holds them.
TEST(SectorRead, ReadAheadOfAnImageFileCutShortUnderTheMapping)
{
    test::TempDir dir;
    const std::string image = dir.file("cut.img");
    std::string bytes;
    for (int s = 0; s < 64; ++s) bytes += std::string(512, static_cast<char>('A' + s % 26));
    writeAt(image, 0, bytes);
    auto source = FileSectorSource::open(image);
    ASSERT_TRUE(source.ok());
    SectorReadAhead ahead(**source, 0, 64, 8, SectorReadAhead::Lookups::Scattered, SectorReadAhead::ScatteredWay::Mapped);
    for (std::uint64_t s : {0u, 20u, 60u, 10u, 30u, 40u}) {  // lookups here and there: the file is mapped
        ASSERT_EQ(ahead.sector(s).size(), kSectorSize);
        EXPECT_EQ(ahead.sector(s)[0], 'A' + s % 26);
    }
    ASSERT_EQ(::truncate(image.c_str(), 8 * 512), 0);
    for (std::uint64_t gone : {50u, 41u, 8u}) EXPECT_TRUE(ahead.sector(gone).empty()) << gone;
    const auto kept = ahead.sector(7);
    ASSERT_EQ(kept.size(), kSectorSize);
    EXPECT_EQ(kept[511], 'A' + 7);
    // Written again in full: the sector beside one that failed reads what the file holds now,
    // not the zeros the guard put in place of the failed page.
    writeAt(image, 0, std::string(64 * 512, 'z'));
    const auto again = ahead.sector(51);
    ASSERT_EQ(again.size(), kSectorSize);
    EXPECT_EQ(again[0], 'z');
}

TEST(SectorRead, CountZeroAndMissingPath)
{
    test::TempDir dir;
    const std::string image = dir.file("one.img");
    writeAt(image, 0, std::string(512, 'x'));
    std::array<std::uint8_t, 512> buf{};
    EXPECT_TRUE(readSectors(image, 0, 0, buf));
    EXPECT_FALSE(readSectors(dir.file("missing.img"), 0, 0, buf));
    EXPECT_FALSE(readSectors(dir.file("missing.img"), 0, 1, buf));
    auto opened = FileSectorSource::open(dir.file("missing.img"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ErrorKind::OpenFailed);
}

TEST(SectorRead, UnreadableFileSaysPermissionIsMissing)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; permission errors cannot be shown";
    test::TempDir dir;
    const std::string image = dir.file("locked.img");
    writeAt(image, 0, std::string(512, 'x'));
    ::chmod(image.c_str(), 0);
    auto opened = FileSectorSource::open(image);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ErrorKind::PermissionDenied);
}

TEST(SectorRead, ReadsLeaveTheImageUnchanged)
{
    test::TempDir dir;
    const std::string image = dir.file("ro.img");
    writeAt(image, 0, std::string(4096, 'r'));
    ::chmod(image.c_str(), 0444);  // a read-only file still opens: nothing asks for write access
    const std::string before = test::fileDigest(image);
    auto src = FileSectorSource::open(image);
    ASSERT_TRUE(src);
    std::array<std::uint8_t, 4096> buf{};
    EXPECT_TRUE((*src)->read(0, 8, buf));
    EXPECT_EQ(test::fileDigest(image), before);
}

TEST(SectorRead, MemorySourceMatchesFileBehaviour)
{
    MemorySectorSource mem(std::vector<std::uint8_t>(600, 7));
    std::array<std::uint8_t, 1024> buf;
    buf.fill(1);
    EXPECT_TRUE(mem.read(1, 2, buf));
    EXPECT_EQ(buf[87], 7);
    EXPECT_EQ(buf[88], 0);    // the partial last sector's tail reads as zeros
    EXPECT_EQ(buf[511], 0);
    EXPECT_EQ(buf[512], 1);   // past the medium the buffer keeps what it held
    EXPECT_FALSE(mem.read(2, 1, buf));
    EXPECT_EQ(mem.sectorCount(), 2u);
}

TEST(SectorRead, ANamedPipeIsRefusedAtOnceInsteadOfWaitingForAWriter)
{
    kfr::test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto opened = kfr::storage::openSource(fifo);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().detail.find("not a disk"), std::string::npos);
}

// Single sectors read with a window ahead give what reading each alone gives, whatever the order
// of the lookups: moving on just past the window, jumping back, past the region's end, with a bad
// sector inside a window (only that sector is lost), and at a medium whose last sector is partial
// (its tail reads as zeros, not as an earlier window's bytes).
TEST(SectorRead, ReadAheadGivesWhatReadingEachSectorGives)
{
    constexpr std::uint64_t kSectors = 64;
    auto medium = [](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / kSectorSize * 7 + i % 13 + 1);
        return MemorySectorSource(std::move(bytes));
    };
    const MemorySectorSource whole = medium(kSectors * kSectorSize);
    test::FaultySectorSource faulty(whole);
    faulty.failSector(20);
    const MemorySectorSource partial = medium(kSectors * kSectorSize - 100);
    // The same media as image files, in the page cache (just written): taken through a mapping.
    test::TempDir dir;
    const auto imageOf = [&](const MemorySectorSource& memory, const std::string& name) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(memory.sectorCount()) * kSectorSize);
        EXPECT_TRUE(memory.read(0, static_cast<std::uint32_t>(memory.sectorCount()), bytes));
        if (&memory == &partial) bytes.resize(bytes.size() - 100);
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
        auto opened = FileSectorSource::open(dir.file(name));
        EXPECT_TRUE(opened.ok());
        return std::move(opened).value();
    };
    const auto wholeFile = imageOf(whole, "whole.img");
    const auto partialFile = imageOf(partial, "partial.img");
    ASSERT_TRUE(wholeFile->imageFile());
    std::vector<std::uint64_t> settling;  // hundreds of lookups here and there
    for (std::uint64_t i = 0; i < 400; ++i) settling.push_back(i * 37 % kSectors);
    struct Case {
        const char* name;
        const SectorSource& source;
        std::uint64_t first;
        std::uint64_t count;
        std::vector<std::uint64_t> lookups;
    } cases[] = {
        {"a bad sector, a region of sectors 4 to 43", faulty, 4, 40, {0, 1, 3, 9, 12, 15, 16, 17, 14, 30, 2, 39, 40, 38, 100}},
        {"a partial last sector", partial, 0, kSectors, {48, 50, 58, 63, 62, 64}},
        {"an image file, a region of sectors 4 to 43", *wholeFile, 4, 40, {0, 1, 3, 9, 12, 15, 16, 17, 14, 30, 2, 39, 40, 38, 100}},
        {"an image file with a partial last sector", *partialFile, 0, kSectors, {48, 50, 58, 63, 62, 64, 0}},
        {"an image file looked up long enough for the measured way to settle", *wholeFile, 0, kSectors, settling},
    };
    for (const Case& c : cases) {
        using Way = SectorReadAhead::ScatteredWay;
        const struct {
            SectorReadAhead::Lookups lookups;
            Way way;
            const char* name;
        } readers[] = {{SectorReadAhead::Lookups::InOrder, Way::Measured, "in order"},
                       {SectorReadAhead::Lookups::Scattered, Way::Measured, "scattered, measured"},
                       {SectorReadAhead::Lookups::Scattered, Way::Mapped, "scattered, mapped"},
                       {SectorReadAhead::Lookups::Scattered, Way::Read, "scattered, read"}};
        for (const auto& reader : readers) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(reader.name);
            SectorReadAhead ahead(c.source, c.first, c.count, 8, reader.lookups, reader.way);
            for (const std::uint64_t index : c.lookups) {
                SCOPED_TRACE(index);
                const auto got = ahead.sector(index);
                std::array<std::uint8_t, kSectorSize> alone{};
                if (index >= c.count || !c.source.read(c.first + index, 1, alone)) {
                    EXPECT_TRUE(got.empty());
                    continue;
                }
                ASSERT_EQ(got.size(), kSectorSize);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), alone.begin()));
            }
        }
    }
}

namespace kfr::storage {
namespace {

// Kept sectors: ascending, bounded by the room asked for (a later part appended only as far as it
// fits), and served by a read-ahead in place of reading, even where the medium can no longer be
// read; others are read as before.
TEST(SectorRead, KeptCopiesStandInForReading)
{
    const auto sectorOf = [](std::uint8_t fill) { return std::vector<std::uint8_t>(kSectorSize, fill); };
    SectorCopies first(3);
    EXPECT_TRUE(first.keep(5, sectorOf(5)));
    EXPECT_FALSE(first.keep(5, sectorOf(9)));  // not above the last kept
    EXPECT_FALSE(first.keep(2, sectorOf(2)));
    EXPECT_FALSE(first.keep(6, std::vector<std::uint8_t>(100)));  // not a whole sector
    SectorCopies later(4);
    for (std::uint8_t s : {10, 11, 12}) EXPECT_TRUE(later.keep(s, sectorOf(s)));
    first.append(later);
    EXPECT_EQ(first.size(), 3u);  // 5, 10, 11: 12 did not fit
    EXPECT_TRUE(first.find(12).empty());
    EXPECT_TRUE(first.find(4).empty());
    ASSERT_EQ(first.find(11).size(), kSectorSize);
    EXPECT_EQ(first.find(11)[0], 11);
    EXPECT_TRUE(SectorCopies().find(0).empty());

    std::vector<std::uint8_t> bytes(16 * kSectorSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(100 + i / kSectorSize);
    const MemorySectorSource medium(std::move(bytes));
    test::FaultySectorSource faulty(medium);
    faulty.failSector(10);
    faulty.failSector(12);
    SectorReadAhead ahead(faulty, 0, 16, 8, SectorReadAhead::Lookups::Scattered);
    ahead.useCopies(&first);
    EXPECT_EQ(ahead.sector(10)[0], 10);   // kept: the medium's failure does not matter
    EXPECT_TRUE(ahead.sector(12).empty());  // not kept, and unreadable
    EXPECT_EQ(ahead.sector(5)[0], 5);
    EXPECT_EQ(ahead.sector(6)[0], 106);   // read
}

}  // namespace
}  // namespace kfr::storage
