// Building one FAT volume's folder tree.
#include "recovery/fat_tree_build.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "recovery/directory_listing.h"
#include "recovery/placement_events.h"
#include "storage/memory_room.h"

namespace kfr::recovery {

namespace {

// Gives rows whose parent is the root the names their root entries carry.
void nameFromRoot(const FatTreeBuild& b, FolderResults& results)
{
    const volumes::VolumeParameters& p = *b.params;
    FolderTable& table = results.table;
    // Rows with parent 0 open the table sorted by parent; the first row per cluster takes the name.
    std::unordered_map<std::uint32_t, std::size_t> rootRows;
    for (std::size_t i = 0; i < table.slotCount() && table.at(i).parent == 0; ++i) rootRows.emplace(table.at(i).self, i);
    if (rootRows.empty()) return;

    std::size_t rowsToName = 0;  // all but the orphan row
    for (std::size_t i = 0; i < table.slotCount(); ++i)
        if (table.isLive(i) && table.at(i).self != kOrphanCluster) ++rowsToName;
    std::size_t named = 0;
    // The tree is built from what was found even after Stop, so naming ignores the stop request.
    DirectoryContext dctx{b.source, &p, nullptr, b.observer, {}, nullptr};
    listDirectory(dctx, DirectoryRef{true, 0}, EndMarkRule::EndsSector, [&](const DirItem& item) {
        const auto it = rootRows.find(item.firstCluster);
        if (it != rootRows.end()) {
            table.setName(it->second, item.name);
            if (item.deleted) table.at(it->second).deleted = true;
            ++named;
        }
        // On FAT32 the root is a chain that may be long; stop once every row could have a name.
        return !(p.isFat32() && named >= rowsToName);
    });
}

// The rows of one parent in the table sorted by parent: the rows its directory may name.
struct ParentRun {
    std::uint32_t parent = 0;
    std::size_t first = 0;
    std::size_t end = 0;
};

// Every parent's run but the root's (named from the root before placing) and the orphan
// folder's (it has no directory). Every other parent is the self of a row: rows whose parent
// is none were given the orphan folder.
storage::LargeVector<ParentRun> parentRuns(const FolderTable& table)
{
    const std::span<const std::uint32_t> parents = table.sortedParents();
    // Counted first: a million folders may have half as many parents, and their room is taken
    // once, in large pages.
    std::size_t count = 0;
    for (std::size_t i = 0; i < parents.size(); ++i) count += i == 0 || parents[i] != parents[i - 1];
    storage::LargeVector<ParentRun> runs;
    runs.reserve(count);
    for (std::size_t i = 0; i < parents.size();) {
        const std::uint32_t parent = parents[i];
        std::size_t end = i + 1;
        while (end < parents.size() && parents[end] == parent) ++end;
        if (parent != 0 && parent != kOrphanCluster) runs.push_back({parent, i, end});
        i = end;
    }
    return runs;
}

// What parents' directories say of the rows under them, held compactly (a million folders are
// named before any name is applied): for each row named, in the order first named, its slot, its
// name as a piece of text (a name is at most 255 UTF-16 units: 765 bytes of UTF-8), and whether
// an entry for it is deleted. The last entry for a row's cluster gives its name. Each naming
// thread keeps one shelf for all the runs it reads: a million parents' names take two tables,
// not two small allocations per parent.
struct NameShelf {
    struct Named {
        std::uint64_t textAt = 0;  // a shelf holds the names of many runs: it may pass 4 GiB
        std::uint32_t place = 0;   // the row's slot less the run's first
        std::uint16_t textLength = 0;
        bool deleted = false;
    };
    storage::LargeVector<Named> rows;
    std::basic_string<char, std::char_traits<char>, storage::LargePageAllocator<char>> text;

    // Room for the names of rows rows: what is not used is never touched.
    void reserve(std::size_t rowCount)
    {
        rows.reserve(rowCount);
        text.reserve(rowCount * 12);  // room for as many short names
    }
    std::string_view name(const Named& row) const { return std::string_view(text).substr(row.textAt, row.textLength); }
};

// A run's names: rows [first, first + count) of a shelf.
struct RunNames {
    std::size_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t shelf = 0;
};

// A row of the run being named, by its cluster.
struct RunChild {
    std::uint32_t self = 0;
    std::size_t slot = 0;
    std::size_t named = 0;  // 1 + its place among the rows named, 0 before it is named
};

// Reads a parent's directory and names the rows of its run that entries point at; of rows
// sharing a cluster, the first (the one placed) is named. Reads nothing of the table but the
// run's self clusters. children: room the caller keeps from run to run.
RunNames nameRun(const FatTreeBuild& b, const FolderTable& table, const ParentRun& run, volumes::FatReader* fat,
                 storage::SectorReadAhead* sectors, NameShelf& shelf, std::vector<RunChild>& children)
{
    using Child = RunChild;
    children.clear();
    for (std::size_t slot = run.first; slot < run.end; ++slot) children.push_back({table.at(slot).self, slot, 0});
    const auto bySelf = [](const Child& x, const Child& y) { return x.self < y.self; };
    // The rows of a run mostly stand in cluster order already (the table was sorted by cluster
    // before it was sorted by parent, stably).
    if (!std::is_sorted(children.begin(), children.end(), bySelf))
        std::stable_sort(children.begin(), children.end(), bySelf);
    children.erase(std::unique(children.begin(), children.end(),
                               [](const Child& x, const Child& y) { return x.self == y.self; }),
                   children.end());
    // A directory mostly lists its subfolders in the order of their clusters, and each entry is
    // looked up twice (to decode it, then to name it): the child after the last one found is
    // tried first.
    std::size_t nextChild = 0;
    const auto find = [&](std::uint32_t cluster) -> Child* {
        for (std::size_t at : {nextChild - 1, nextChild})
            if (at < children.size() && children[at].self == cluster) {
                nextChild = at + 1;
                return &children[at];
            }
        const auto it = std::lower_bound(children.begin(), children.end(), cluster,
                                         [](const Child& c, std::uint32_t v) { return c.self < v; });
        if (it == children.end() || it->self != cluster) return nullptr;
        nextChild = static_cast<std::size_t>(it - children.begin()) + 1;
        return &*it;
    };
    RunNames out;
    out.first = shelf.rows.size();
    // The tree is built from what was found even after Stop, so naming ignores the stop request.
    DirectoryContext dctx{b.source, b.params, nullptr, nullptr,
                          [&](std::uint32_t cluster) { return find(cluster) != nullptr; }, fat, sectors};
    listDirectory(dctx, DirectoryRef{false, run.parent}, EndMarkRule::EndsDirectory, [&](const DirItem& item) {
        Child* child = find(item.firstCluster);
        if (!child) return true;
        if (child->named == 0) {
            shelf.rows.push_back({0, static_cast<std::uint32_t>(child->slot - run.first), 0, false});
            child->named = shelf.rows.size() - out.first;
        }
        NameShelf::Named& named = shelf.rows[out.first + child->named - 1];
        named.textAt = shelf.text.size();
        named.textLength = static_cast<std::uint16_t>(std::min<std::size_t>(item.name.size(), UINT16_MAX));
        shelf.text.append(item.name, 0, named.textLength);
        if (item.deleted) named.deleted = true;
        return true;
    });
    out.count = static_cast<std::uint32_t>(shelf.rows.size() - out.first);
    return out;
}

}  // namespace

void buildFatTree(const FatTreeBuild& b, FolderResults& r)
{
    const volumes::VolumeParameters& p = *b.params;
    DirNamer& namer = *b.namer;
    PlacementEvents events(b.observer, r);
    ProgressReporter report(b.observer);

    if (b.firstVolume) {
        r.tree.clear();
        r.nodes.clear();
        r.clusterIndex.clear();
        r.folderCount = 0;
        r.tree.add(kNoItem, kRootName, 0);
    }
    // This volume's folders are the nodes placed from here on: folders of earlier volumes have
    // cluster numbers of their own volume and must not take this volume's rows as children.
    const std::size_t firstNode = r.nodes.size();
    const ItemId root = r.tree.firstTopLevel();
    {
        // The room for the tree is made ready on a second thread while this one orders the rows
        // (the tree and the table are apart).
        std::jthread reserving([&r, rows = r.table.size()] { r.reserveFolders(rows); });

        report.stage(WorkStage::SearchingLostDirectories);
        r.table.sortBySelf();
        reparentOrphans(r.table, 0);
        r.table.sortByParent();
        report.stage(WorkStage::StoringDirectoryInformation);
        nameFromRoot(b, r);
    }

    // Subfolders are named from their parents' own directories while the tree is placed: the
    // table sorted by parent already says which rows each parent's directory may name, and
    // reading them touches nothing placing changes (the rows' clusters only; placing marks rows
    // removed apart from them). A second thread reads parents' directories from the start; this
    // thread places the folders, then reads the parents left. Each thread walks chains through
    // its own FAT reader and reads sectors through its own reader. The names are applied once
    // both are done, parent by parent.
    const storage::LargeVector<ParentRun> runs = parentRuns(r.table);
    storage::LargeVector<RunNames> names(runs.size());
    NameShelf shelves[2];
    std::atomic<std::size_t> nextRun{0};
    volumes::FatReader fats[2] = {volumes::directoryFatReader(*b.source, p), volumes::directoryFatReader(*b.source, p)};
    constexpr auto inOrder = storage::SectorReadAhead::Lookups::InOrder;  // parents by cluster
    storage::SectorReadAhead sectors[2] = {directoryReadAhead(*b.source, inOrder, b.copies),
                                           directoryReadAhead(*b.source, inOrder, b.copies)};
    // Each thread takes the next runs in batches: parents' directories lie in cluster order, and
    // a thread's reader reads ahead past the directory it wants. Runs taken one by one in turn
    // made both threads read every stretch of the medium.
    constexpr std::size_t kRunsTaken = 256;
    const auto nameRuns = [&](int reader, ProgressReporter* progress) {
        std::vector<RunChild> children;
        for (std::size_t first = nextRun.fetch_add(kRunsTaken); first < runs.size();
             first = nextRun.fetch_add(kRunsTaken)) {
            for (std::size_t j = first; j < std::min(first + kRunsTaken, runs.size()); ++j) {
                if (shelves[reader].rows.capacity() == 0) shelves[reader].reserve(r.table.slotCount());
                names[j] = nameRun(b, r.table, runs[j], &fats[reader], &sectors[reader], shelves[reader], children);
                names[j].shelf = static_cast<std::uint32_t>(reader);
            }
            if (progress) progress->update(std::min(first + kRunsTaken, runs.size()));
        }
    };
    const auto shelfRows = [&shelves](const RunNames& n) {
        return std::span<const NameShelf::Named>(shelves[n.shelf].rows).subspan(n.first, n.count);
    };
    // The new folder of a row, by slot.
    storage::LargeVector<ItemId> placedAt(r.table.slotCount(), kNoItem);
    // Where nobody watches the tree grow, "DIR<n>" is made only for the folders that no parent's
    // directory names, once naming is done.
    const bool numberedLater = !events.followed();
    {
        std::jthread naming([&] { nameRuns(1, nullptr); });

        // Top level: every row whose parent is the root directory, the orphan folder among them.
        for (std::size_t i = 0; i < r.table.slotCount() && r.table.at(i).parent == 0; ++i) {
            if (!r.table.isLive(i)) continue;
            const FolderRecord& row = r.table.at(i);
            insertFolderNode(r, root, r.table.name(i), row.self, row.parent, r.table.date(i), row.time,
                             row.deleted, r.table.cluster0Start(i), b.volume);
            r.table.remove(i);
        }
        r.tree.item(root).expanded = true;
        r.tree.item(root).name = kRootName;
        r.tree.item(root).image = 0;

        // A later volume's folders with lost parents join the orphan folder the first volume made.
        if (!b.firstVolume)
            if (const FolderNode* orphan = r.orphanNode())
                placeChildFolders(r, namer, kOrphanCluster, orphan->item, true, b.volume);

        // Breadth of the node list: nodes appended here are visited by this same loop.
        report.begin(0, r.table.size() + r.folderCount);
        for (std::size_t n = firstNode; n < r.nodes.size() && !r.table.empty(); ++n) {
            if (r.nodes[n].self == kOrphanCluster && !b.firstVolume) continue;
            placeChildFolders(r, namer, r.nodes[n].self, r.nodes[n].item, true, b.volume, placedAt, numberedLater);
            // Progress reads the clock: once every 1024 folders is often enough.
            if ((n & 1023) == 0) report.update(r.folderCount);
            events.placed(false);
        }
        placeRemainingFolders(r, b.volume);
        events.placed(true);
        report.finish();

        report.begin(0, runs.size());
        nameRuns(0, &report);
        report.finish();
    }
    if (numberedLater) {
        storage::LargeVector<char> named(r.table.slotCount(), 0);
        for (std::size_t j = 0; j < runs.size(); ++j)
            for (const NameShelf::Named& row : shelfRows(names[j])) named[runs[j].first + row.place] = 1;
        for (std::size_t slot = 0; slot < r.table.slotCount(); ++slot)
            if (placedAt[slot] != kNoItem && !named[slot] && r.table.at(slot).naming == FolderRecord::Naming::Numbered)
                r.tree.item(placedAt[slot]).name = r.table.name(slot);
    }
    r.table.clear();

    // A name applies to the folder its row became when the row was placed under the parent whose
    // directory gave it (a row placed elsewhere, or folded into an earlier folder of its
    // cluster, keeps its own). A folder marked deleted stays so.
    const auto applyNames = [&](std::size_t from, std::size_t to, std::vector<FolderRename>* renames) {
        for (std::size_t j = from; j < to; ++j) {
            const NameShelf& shelf = shelves[names[j].shelf];
            for (const NameShelf::Named& named : shelfRows(names[j])) {
                const ItemId item = placedAt[runs[j].first + named.place];
                FolderNode* node = item == kNoItem ? nullptr : r.nodeOf(item);
                if (!node) continue;
                if (named.deleted) node->deleted = true;
                std::string& name = r.tree.item(item).name;
                name = shelf.name(named);
                if (renames) renames->push_back(FolderRename{item, name, node->deleted});
            }
            if (renames && renames->size() >= 4096) {
                events.renamed(*renames);
                renames->clear();
            }
        }
    };
    if (events.followed() || runs.size() < 4096) {
        std::vector<FolderRename> renames;
        applyNames(0, runs.size(), events.followed() ? &renames : nullptr);
        events.renamed(renames, true);
    } else {
        // Nobody follows the renames: the two halves of the runs are applied side by side. Each
        // row became a folder once at most, so no folder is named from both halves.
        const std::size_t half = runs.size() / 2;
        std::jthread otherHalf([&] { applyNames(half, runs.size(), nullptr); });
        applyNames(0, half, nullptr);
    }
    // Every folder's directory has now been read for names, or it has no subfolders to name.
    for (std::size_t n = firstNode; n < r.nodes.size(); ++n) r.nodes[n].visited = true;
}

}  // namespace kfr::recovery
