// Copying between files inside the kernel: the bytes land at the destination's position, the way
// is found once (copy_file_range within one kind of file system, sendfile across two), and where
// the kernel takes neither way nothing is copied and the caller is told to move the bytes itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/statfs.h>
#include <unistd.h>

#include "storage/kernel_copy.h"
#include "test_support.h"

using kfr::storage::copyInKernel;
using kfr::storage::KernelCopyWay;

namespace {

bool sameKind(const std::string& a, const std::string& b)
{
    struct statfs x {}, y {};
    return ::statfs(a.c_str(), &x) == 0 && ::statfs(b.c_str(), &y) == 0 && x.f_type == y.f_type;
}

}  // namespace

TEST(KernelCopy, BytesLandAtTheDestinationsPositionByTheWayTheFileSystemsAllow)
{
    kfr::test::TempDir dir;
    // Longer than one request, so that the copy goes on where a call ended.
    std::vector<std::uint8_t> source((17u << 20) + 4000);
    std::mt19937 random(11);
    for (auto& b : source) b = static_cast<std::uint8_t>(random());
    const std::string sourcePath = dir.file("source.bin");
    std::ofstream(sourcePath, std::ios::binary).write(reinterpret_cast<const char*>(source.data()), static_cast<std::streamsize>(source.size()));
    const std::string shm = "/dev/shm/kfr-kernel-copy-test-" + std::to_string(::getpid());
    std::filesystem::create_directory(shm);
    const bool across = !sameKind(dir.path(), shm);

    struct Case {
        const char* name;
        std::string destination;
        int extraFlags;
        std::uint64_t from, length, expected;
        KernelCopyWay wayAfter;
    } cases[] = {
        {"the same kind of file system", dir.file("same.bin"), 0, 1000, (16u << 20) + 3, (16u << 20) + 3, KernelCopyWay::Range},
        {"another kind of file system", shm + "/across.bin", 0, 1000, (16u << 20) + 3, (16u << 20) + 3,
         across ? KernelCopyWay::Send : KernelCopyWay::Range},
        {"past the source's end: up to it", dir.file("end.bin"), 0, source.size() - 10, 500, 10, KernelCopyWay::Range},
        {"a destination open for appending takes neither way", dir.file("append.bin"), O_APPEND, 0, 4096, 0,
         KernelCopyWay::Neither},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int in = ::open(sourcePath.c_str(), O_RDONLY);
        const int out = ::open(c.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | c.extraFlags, 0644);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        // Bytes already there: the copy goes after them.
        ASSERT_EQ(::write(out, "head", 4), 4);
        KernelCopyWay way = KernelCopyWay::Range;
        const auto copied = copyInKernel(in, c.from, out, c.length, way);
        const off_t position = ::lseek(out, 0, SEEK_CUR);
        ::close(in);
        ::close(out);
        EXPECT_EQ(copied.writeError, 0);
        EXPECT_EQ(copied.bytes, c.expected);
        EXPECT_EQ(way, c.wayAfter);
        EXPECT_EQ(position, static_cast<off_t>(4 + c.expected));
        std::vector<std::uint8_t> expected(4 + c.expected);
        std::copy_n("head", 4, expected.begin());
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(c.from), c.expected, expected.begin() + 4);
        EXPECT_EQ(kfr::test::readFileBytes(c.destination), expected);
    }
    std::filesystem::remove_all(shm);
}
