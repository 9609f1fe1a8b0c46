// The recovery session driven the way the desktop program drives it: a scan on a worker that
// reports the growing tree, listings and a save on other threads against the same results, a
// stop in the middle, and the owner applying what listings learned only when nobody reads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "session/recovery_session.h"
#include "export/export_test_util.h"
#include "test_support.h"

namespace kfr::session {
namespace {

using recovery::ItemId;

// Follows the tree as a screen would: from the placement and rename events alone.
struct TreeFollower : recovery::BasicScanObserver {
    // Keyed by item so a later rename can find its entry with at(); the test compares this map's
    // size and each (parent, name) pair with the results' nodes, so every node needs a placement
    // event and a repeated event must not add a second entry.
    std::map<ItemId, std::pair<ItemId, std::string>> items;  // item -> (parent item, name)
    std::uint64_t found = 0;
    // When set, the first progress report raises the flag the scan was given as its stop control,
    // so that scan ends after its first block; left null, progress is ignored.
    std::atomic<bool>* stopAtFirstBlock = nullptr;

    void onProgress(std::uint64_t, std::uint64_t, std::uint64_t) override
    {
        if (stopAtFirstBlock) stopAtFirstBlock->store(true);
    }
    // Keeps only the latest count, which the test compares with directoriesFound, so the last
    // report has to carry the final total.
    void onFoldersFound(std::uint64_t count) override { found = count; }
    void onFoldersPlaced(std::span<const recovery::PlacedFolder> folders) override
    {
        // A second placement of the same item overwrites its pair instead of adding one.
        for (const auto& f : folders) items[f.item] = {f.parentItem, f.name};
    }
    void onFoldersRenamed(std::span<const recovery::FolderRename> renames) override
    {
        // at() throws for an item never placed, so a rename arriving before its placement fails
        // the test rather than creating an entry.
        for (const auto& r : renames) items.at(r.item).second = r.name;
    }
};

// Collects a listing's rows as they come.
struct RowCollector : recovery::RowSink {
    std::vector<std::string> names;
    // Rows are appended in arrival order over all calls; the test compares only their number with
    // a listing run alone.
    void onRows(std::span<const recovery::ItemRow> rows) override
    {
        for (const auto& r : rows) names.push_back(r.name);
    }
};

// Holds a save run at its first file until released, so its lease on the results stays held.
struct HoldingObserver : exporting::SaveObserver {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;

    // The first call marks the run as holding, wakes the waiting test, then blocks the save thread
    // until release; once released, later calls return at once so the rest of the save runs
    // freely.
    void onFileStarted(const exporting::SaveFileInfo&) override
    {
        std::unique_lock lock(mutex);
        if (released) return;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    // The predicate form also covers a notify sent before this wait began.
    void waitUntilHolding()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return holding; });
    }
    void release()
    {
        // Setting the flag under the mutex before notifying keeps the blocked save from missing
        // it.
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Partition 0 and an empty file system name are the defaults the cases below use when the medium's
// own boot sector is to decide.
SourceRequest named(const std::string& path, std::uint32_t partition = 0, const std::string& fileSystem = "")
{
    SourceRequest request;
    request.path = path;
    request.partition = partition;
    request.fileSystem = fileSystem;
    return request;
}

std::set<std::string> savedFiles(const std::string& root)
{
    std::set<std::string> out;
    // Only relative paths are kept, so runs saved into different folders compare by their file
    // sets.
    for (const auto& [path, full] : test::filesUnder(root)) out.insert(path);
    return out;
}

TEST(RecoverySession, EventsBuildTheSameTreeAsTheResults)
{
    RecoverySession session;
    ASSERT_TRUE(session.selectSource(named(test::fixturePath("fat16_basic.img"))).ok());
    EXPECT_EQ(session.selection().partType, "FAT16");
    TreeFollower follower;
    // A null stop flag lets the scan run to its end; only the observer is given.
    auto scanned = session.scan({nullptr, &follower});
    ASSERT_TRUE(scanned);
    // The scan's own tree is the reference the events must reproduce.
    const auto& r = (*scanned)->scan.folders;
    EXPECT_EQ(follower.found, (*scanned)->scan.directoriesFound);
    ASSERT_EQ(follower.items.size(), r.nodes.size());
    for (const auto& node : r.nodes) {
        const auto& [parent, name] = follower.items.at(node.item);
        EXPECT_EQ(parent, r.tree.item(node.item).parent);
        EXPECT_EQ(name, r.tree.item(node.item).name);
    }
}

TEST(RecoverySession, WorkersShareResultsWhileAScanStops)
{
    const std::string image = test::fixturePath("fat32_basic.img");
    // The digest taken now is compared at the end to show that scans, listings and saves only read
    // the image.
    const std::string before = test::fileDigest(image);
    RecoverySession session;
    ASSERT_TRUE(session.selectSource(named(image)).ok());
    auto first = session.scan({});
    ASSERT_TRUE(first);
    // Adopted results are shared through results(), so the threads below read one object while the
    // session owns it.
    session.adoptResults(std::move(first).value());
    const std::shared_ptr<const ScanResults> results = session.results();
    const ItemId root = results->scan.folders.tree.firstTopLevel();

    // What a listing and a save give when nothing else runs.
    auto alone = session.listFolder(*results, root);
    ASSERT_TRUE(alone);
    test::TempDir aloneOut;
    exporting::SaveRunState aloneState;
    exporting::CollisionState aloneCollisions;
    SaveRequest aloneSave;
    aloneSave.destination = aloneOut.path();
    aloneSave.checks.tick(results->scan.folders.tree, root);
    aloneSave.state = &aloneState;
    aloneSave.collisions = &aloneCollisions;
    aloneSave.startAnswer = exporting::CollisionAnswer::RenameAll;
    // This lone run is the baseline the concurrent listing and save must match.
    const auto aloneReport = session.save(*results, aloneSave);
    ASSERT_EQ(aloneReport.end, exporting::SaveEnd::Finished);

    // Now all at once: a second scan stopped after its first block, a listing and a save.
    std::atomic<bool> stopScan{false};
    TreeFollower follower;
    follower.stopAtFirstBlock = &stopScan;
    // Result has to start from some value; an Error makes a thread that never assigns it fail the
    // check below.
    Result<std::shared_ptr<ScanResults>> second = Error{};
    // The second scan uses the same session as the listing and save started next, so all three run
    // together.
    std::thread scanner([&] { second = session.scan({&stopScan, &follower}); });

    RowCollector rows;
    Result<recovery::FolderListing> listing = Error{};
    std::thread lister([&] {
        ListingControl control;
        control.sink = &rows;
        listing = session.listFolder(*results, root, control);
    });

    test::TempDir out;
    exporting::SaveRunState state;
    exporting::CollisionState collisions;
    // Copying the lone request keeps the same ticks and start answer; only the destination and the
    // per-run state and collision records change, since runs must not share them.
    SaveRequest request = aloneSave;
    request.destination = out.path();
    request.state = &state;
    request.collisions = &collisions;
    exporting::SaveRunReport report;
    std::thread saver([&] { report = session.save(*results, request); });

    // All three lambdas write through references, so their results are read only after every join.
    scanner.join();
    lister.join();
    saver.join();

    ASSERT_TRUE(second);
    EXPECT_EQ((*second)->scan.end, recovery::ScanEnd::Stopped);
    // Stopping after the first block must leave fewer directories than the full scan found.
    EXPECT_LT((*second)->scan.directoriesFound, results->scan.directoriesFound);
    // Stopped or not, the tree is built from what was found: Root with the orphan folder at least.
    EXPECT_GE((*second)->scan.folders.folderCount, 1u);

    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->rows.size(), alone->rows.size());
    EXPECT_EQ(rows.names.size(), alone->rows.size());  // every row also came through the sink
    EXPECT_EQ(report.end, exporting::SaveEnd::Finished);
    EXPECT_EQ(report.filesWritten, aloneReport.filesWritten);
    EXPECT_EQ(savedFiles(out.path()), savedFiles(aloneOut.path()));
    EXPECT_EQ(test::fileDigest(image), before);
}

// A scan that keeps its directories' first sectors (all, a few, none) gives the very listings and
// saved files that reading them again gives, on media with long names, deleted and fragmented
// folders, and lost parents; the copies kept stop at what was asked for.
TEST(RecoverySession, KeptDirectorySectorsListAndSaveAsReadingDoes)
{
    // Each fixture is scanned four times, once reading directories again and three times from kept
    // copies.
    for (const char* fixture : {"fat_long_names_fragmented.img", "fat_deleted_fragmented.img", "fat32_lost_parent.img",
                                "fat16_large_clusters.img"}) {
        SCOPED_TRACE(fixture);
        const std::string image = test::fixturePath(fixture);
        const std::string before = test::fileDigest(image);
        struct Outcome {
            std::vector<std::string> rows;  // every folder's listing, in tree order
            std::map<std::string, std::string> files;
        };
        // Scans keeping at most kept directory first sectors, lists every folder in tree order
        // through one held medium, then saves everything ticked from the top; the outcome holds
        // each row's fields and each saved file's digest.
        const auto run = [&](std::size_t kept) {
            SCOPED_TRACE(kept);
            Outcome out;
            RecoverySession session;
            EXPECT_TRUE(session.selectSource(named(image)).ok());
            ScanControl control;
            control.keptDirectorySectors = kept;
            auto scanned = session.scan(control);
            EXPECT_TRUE(scanned);
            if (!scanned) return out;
            const ScanResults& results = **scanned;
            // kept is an upper bound only; any nonzero request must keep at least one sector.
            EXPECT_LE(results.scan.directorySectors.size(), kept);
            if (kept > 0) {
                EXPECT_GT(results.scan.directorySectors.size(), 0u);
            }
            // Holding the medium once and passing it through the listing control lets every
            // listing share one open source.
            auto held = session.holdMedium(results);
            EXPECT_TRUE(held);
            ListingControl listing;
            listing.held = &*held;
            for (ItemId id : results.scan.folders.tree.preOrder()) {
                auto listed = session.listFolder(results, id, listing);
                EXPECT_TRUE(listed);
                if (!listed) continue;
                for (const auto& row : listed->rows)
                    out.rows.push_back(std::to_string(id) + " " + row.name + " " + row.shortName + " " +
                                       std::to_string(row.size) + " " + std::to_string(row.firstCluster) +
                                       (row.deleted ? " deleted" : ""));
            }
            test::TempDir saved;
            exporting::SaveRunState state;
            exporting::CollisionState collisions;
            SaveRequest request;
            request.destination = saved.path();
            request.checks.tick(results.scan.folders.tree, results.scan.folders.tree.firstTopLevel());
            request.state = &state;
            request.collisions = &collisions;
            request.startAnswer = exporting::CollisionAnswer::RenameAll;
            EXPECT_EQ(session.save(results, request).end, exporting::SaveEnd::Finished);
            for (const auto& [path, full] : test::filesUnder(saved.path())) out.files[path] = test::fileDigest(full);
            return out;
        };
        // With nothing kept every directory is read again, giving the reference outcome.
        const Outcome read = run(0);
        EXPECT_FALSE(read.rows.empty());
        // One sector, three sectors and 65536 sectors stand for a few and all of them.
        for (std::size_t kept : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
            const Outcome fromCopies = run(kept);
            EXPECT_EQ(fromCopies.rows, read.rows);
            EXPECT_EQ(fromCopies.files, read.files);
        }
        // The image must be unchanged after all four runs.
        EXPECT_EQ(test::fileDigest(image), before);
    }
}

TEST(RecoverySession, ChangesWaitWhileAWorkerReads)
{
    RecoverySession session;
    ASSERT_TRUE(session.selectSource(named(test::fixturePath("fat16_basic.img"))).ok());
    auto scanned = session.scan({});
    ASSERT_TRUE(scanned);
    session.adoptResults(std::move(scanned).value());
    auto results = session.results();
    const auto& folders = results->scan.folders;
    const ItemId docs = test::itemAt(folders, "Documents");
    ASSERT_NE(docs, recovery::kNoItem);

    test::TempDir out;
    exporting::SaveRunState state;
    exporting::CollisionState collisions;
    HoldingObserver holding;
    SaveRequest request;
    request.destination = out.path();
    request.checks.tick(folders.tree, docs);
    request.state = &state;
    request.collisions = &collisions;
    request.observer = &holding;
    exporting::SaveRunReport report;
    // The save runs on its own thread so the test can act while it is blocked in its first file.
    std::thread saver([&] { report = session.save(*results, request); });
    // From here the save holds its lease on the results, so changes must wait.
    holding.waitUntilHolding();

    recovery::FolderChanges rename;
    rename.renames.push_back({docs, "Renamed", false});
    // While a worker reads, the change is kept aside rather than written into the shared tree.
    session.applyChanges(results.get(), rename);
    EXPECT_EQ(folders.tree.item(docs).name, "Documents");  // the save still reads the results

    holding.release();
    saver.join();
    EXPECT_EQ(report.end, exporting::SaveEnd::Finished);
    EXPECT_TRUE(std::filesystem::exists(out.file("Documents")));
    // Fetching the results again from the owner applies the waiting rename, which is then seen
    // through the same item id.
    results = session.results();  // the next owner call applies what waited
    EXPECT_EQ(results->scan.folders.tree.item(docs).name, "Renamed");

    // Changes that belong to results the session no longer holds are dropped.
    session.adoptResults(nullptr);
    // The pointer names results the session no longer holds, so the rename is dropped and
    // results() stays null.
    session.applyChanges(results.get(), rename);
    EXPECT_EQ(session.results(), nullptr);
}

TEST(RecoverySession, SourcesAsTheUserNamesThem)
{
    RecoverySession session;
    struct Case {
        const char* name;
        SourceRequest request;
        bool ok;
        const char* partType;
        // The expected first sector of the selection; 0 for a medium that is itself the file
        // system, 2048 for the first partition of the disk image.
        std::uint64_t first;
    };
    const std::string disk = test::fixturePath("disk_mbr.img");
    Case cases[] = {
        {"boot sector decides", named(test::fixturePath("ntfs_basic.img")), true, "NTFS", 0},
        {"partition of a disk image", named(disk, 1), true, "FAT32", 2048},
        {"file system given", named(test::fixturePath("fat16_basic.img"), 0, "fat16"), true, "FAT16", 0},
        {"whole disk without a boot sector", named(disk), false, "", 0},
        {"missing file", named("/nonexistent/disk.img"), false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Status selected = session.selectSource(c.request);
        ASSERT_EQ(selected.ok(), c.ok) << (selected.ok() ? "" : selected.error().detail);
        // A failed selection is checked only by its status.
        if (!c.ok) continue;
        EXPECT_EQ(session.selection().partType, c.partType);
        EXPECT_EQ(session.selection().firstSector, c.first);
    }
}

}  // namespace
}  // namespace kfr::session
