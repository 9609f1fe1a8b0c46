// The result list and its clearing every 2,000 files, the per-type numbering, the path a
// listed file opens from, and handing that path to the desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <unistd.h>
#include <random>
#include <thread>

#include "carving/carved_output.h"
#include "carving_test_util.h"
#include "export/shell_open.h"
#include "test_support.h"

using namespace kfr;
using namespace kfr::carving;

namespace {

// One type row whose count, the fifth field, starts at 0, so the first name carved for this key is
// numbered 00001 (with 9999 there, as further down, the next is 10000).
CarvedResults resultsWithType(const std::string& key)
{
    CarvedResults r;
    r.fileTypes.rows.push_back(FileTypeRow{key, 0, "", "", 0, 0, key, ""});
    return r;
}

// What finishing a file does: count it for its pass, then list it.
void finishOne(CarvedResults& r, CarvePass pass, carving::test::RecordingCarveObserver& obs)
{
    // The name is taken before anything is counted: nameCarvedFile advances the type row's own
    // count, while the pass counters below belong to the result list.
    const std::string name = nameCarvedFile(r.fileTypes, "JPG");
    ++(pass == CarvePass::General ? r.generalFound : r.thoroughFound);
    addCarvedResult(r, "JPG", name, "/dest/" + name, pass, &obs);
}

}  // namespace

TEST(CarvedResults, The2001stFileClearsTheListAndCountingGoesOn)
{
    auto r = resultsWithType("JPG");
    carving::test::RecordingCarveObserver obs;
    // 2000 files fit in the list without a clearing; only the next one clears it.
    for (int i = 0; i < 2000; ++i) finishOne(r, CarvePass::General, obs);
    EXPECT_EQ(r.resultList.size(), 2000u);
    EXPECT_EQ(obs.clearings, 0);
    // The 2001st file clears the list and is then listed alone, so generalFound drops to 1 while
    // the type row keeps counting to 2001.
    finishOne(r, CarvePass::General, obs);
    EXPECT_EQ(obs.clearings, 1);
    ASSERT_EQ(r.resultList.size(), 1u);
    EXPECT_EQ(r.resultList[0].name, "JPG02001.JPG");
    EXPECT_EQ(r.generalFound, 1u);
    const FileTypeRow* row = r.fileTypes.find("jpg");
    EXPECT_EQ(row->filesFound, 2001u);
    EXPECT_EQ(row->nameOfFile, "JPG02001.JPG");
    EXPECT_EQ(row->pathOfFileSaved, "/dest/JPG02001.JPG");
}

TEST(CarvedResults, ClearingInTheThoroughPassKeepsPositionsPointingAtOmitted)
{
    auto r = resultsWithType("JPG");
    carving::test::RecordingCarveObserver obs;
    for (int i = 0; i < 1500; ++i) finishOne(r, CarvePass::General, obs);
    // 1500 + 501 = 2001 files, so the clearing falls on the 501st Thorough file; afterwards both
    // pass counters describe only the one listed item.
    for (int i = 0; i < 501; ++i) finishOne(r, CarvePass::Thorough, obs);
    EXPECT_EQ(obs.clearings, 1);
    EXPECT_EQ(r.generalFound, 0u);
    EXPECT_EQ(r.thoroughFound, 1u);  // the one item the list now holds, not an underflow
    // Position 0 is not below generalFound 0, so the file is looked for under Omitted rather than
    // General.
    const auto path = carvedResultPath("/dest", 0, r.generalFound, r.resultList[0].name);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, "/dest/Kestravon FAT Recovery/Signature Search/Omitted/JPG/JPG02001.JPG");
}

TEST(CarvedResults, NamesAndPathsOfListedFiles)
{
    FileTypesTable table;
    table.rows.push_back(FileTypeRow{"JPG", 0, "", "", 9999, 0, "JPG", ""});
    EXPECT_EQ(nameCarvedFile(table, "JPG"), "JPG10000.JPG");
    EXPECT_EQ(nameCarvedFile(table, "PNG"), "PNG00001.PNG");  // an unlisted type still numbers apart
    EXPECT_EQ(nameCarvedFile(table, "PNG"), "PNG00002.PNG");

    // A position below generalFound opens under General, any other under Omitted: position 2 with
    // 3 general files gives General, position 3 gives Omitted.
    struct Case {
        const char* name;
        std::size_t position;
        std::uint64_t generalFound;
        const char* path;  // "" when nothing opens
    } cases[] = {
        {"JPG00001.JPG", 2, 3, "/d/Kestravon FAT Recovery/Signature Search/General/JPG/JPG00001.JPG"},
        {"JPG00004.JPG", 3, 3, "/d/Kestravon FAT Recovery/Signature Search/Omitted/JPG/JPG00004.JPG"},
        {"photo_x1.jpg", 0, 1, "/d/Kestravon FAT Recovery/Signature Search/General/JPG_x1/photo_x1.jpg"},
        {"_lead.png", 0, 1, "/d/Kestravon FAT Recovery/Signature Search/General/PNG/_lead.png"},
        {"NODOT", 0, 1, ""},
        {"", 0, 1, ""},
    };
    // A name without a dot, or an empty one, yields no path, which is compared here as the empty
    // string.
    for (const auto& c : cases) {
        const auto path = carvedResultPath("/d", c.position, c.generalFound, c.name);
        EXPECT_EQ(path.ok() ? *path : std::string(), c.path) << c.name;
    }
}

TEST(OpenWithShell, HandsThePathOverAsOneArgumentWithoutAShell)
{
    kfr::test::TempDir dir;
    const std::string launcher = dir.file("fake-open");
    const std::string record = dir.file("argv.txt");
    {
        std::ofstream out(launcher);
        // The launcher writes its argument count and first argument to a temporary file and
        // renames it, so the record appears only once it is complete.
        out << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << ".tmp' && mv '" << record << ".tmp' '"
            << record << "'\n";
    }
    ::chmod(launcher.c_str(), 0755);
    // Spaces, a command substitution and a semicolon: had the path passed through a shell, "pwned"
    // would be created and the count would exceed 1.
    const std::string tricky = dir.file("a b $(touch pwned) ;x.JPG");
    std::ofstream(tricky) << "x";

    ASSERT_TRUE(exporting::openWithShell(0, tricky, launcher).ok());
    // The opener runs without being waited for, so the test polls for the record for up to 500 ×
    // 10 ms = 5 s.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "1|" + tricky);
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // A missing file is refused with "Does not exist." as its detail.
    auto missing = exporting::openWithShell(0, dir.file("gone.JPG"), launcher);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().detail, "Does not exist.");
    // A launcher that cannot be started gives OpenFailed.
    auto noLauncher = exporting::openWithShell(1, tricky, dir.file("no-such-opener"));
    ASSERT_FALSE(noLauncher.ok());
    EXPECT_EQ(noLauncher.error().kind, ErrorKind::OpenFailed);

    // A desktop without a program for the type: the opener gives up at once, and that is said.
    const std::string refusing = dir.file("refusing-open");
    std::ofstream(refusing) << "#!/bin/sh\nexit 3\n";
    ::chmod(refusing.c_str(), 0755);
    // A launcher exiting with a nonzero status gives NotFound, with the status quoted in the
    // detail.
    auto noProgram = exporting::openWithShell(0, tricky, refusing);
    ASSERT_FALSE(noProgram.ok());
    EXPECT_EQ(noProgram.error().kind, ErrorKind::NotFound);
    EXPECT_NE(noProgram.error().detail.find("exit status 3"), std::string::npos);
}

// A carved run is copied in the kernel also where the image and the destination lie on file
// systems of two kinds (a disk and memory), and what is written after it follows it.
TEST(CarvedOutput, AKernelCopyReachesADestinationOnAnotherKindOfFileSystem)
{
    kfr::test::TempDir dir;
    struct statfs here {}, shm {};
    // The cross-kind copy can only be exercised when /dev/shm has a different f_type from the
    // temporary folder.
    if (::statfs(dir.path().c_str(), &here) != 0 || ::statfs("/dev/shm", &shm) != 0 || here.f_type == shm.f_type)
        GTEST_SKIP() << "needs /dev/shm on a file system of another kind than the test area";
    // 3 MiB of bytes from a fixed seed, so any misplaced byte shows in the comparison and a
    // failure repeats.
    std::vector<std::uint8_t> image(3 << 20);
    std::mt19937 random(7);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    const std::string imagePath = dir.file("image.bin");
    std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string destination = "/dev/shm/kfr-carve-test-" + std::to_string(::getpid());
    std::filesystem::create_directory(destination);
    {
        FolderSink sink(destination);
        auto created = sink.create(CarvePass::General, "JPG", "f1.jpg");
        ASSERT_TRUE(created && created->file);
        const int fd = ::open(imagePath.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // An offset and a length that are not multiples of 512, so the copy cannot rely on whole
        // sectors.
        const std::uint64_t from = 1000, length = 2'500'001;
        const auto copied = created->file->copyFrom(fd, from, length);
        ::close(fd);
        ASSERT_TRUE(copied);
        EXPECT_EQ(*copied, length);
        // These 10 bytes must land right after the copied run, which holds only if the file
        // position advanced past what the kernel copied.
        ASSERT_TRUE(created->file->write(Bytes(image.data(), 10)));
        ASSERT_TRUE(created->file->close());
        // The expected file is the copied slice followed by the image's first 10 bytes.
        std::vector<std::uint8_t> expected(length + 10);
        std::copy_n(image.begin() + from, length, expected.begin());
        std::copy_n(image.begin(), 10, expected.begin() + length);
        EXPECT_EQ(kfr::test::readFileBytes(created->savedPath), expected);
    }
    std::filesystem::remove_all(destination);
}
