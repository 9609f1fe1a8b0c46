// NTFS records into folders and file rows.
#include "recovery/ntfs_tree_build.h"

#include <algorithm>
#include <optional>


namespace kfr::recovery {

// Extension records (a nonzero base reference) give no facts, so only base records are turned into
// facts. With a reader, the name is found through it. Without one, the record is wrapped as a
// one-entry FileRecords so that findFileName can search it alone.
std::optional<NtfsRecordFacts> recordFacts(const MftRecordBytes& record, std::uint64_t recordNumber,
                                           std::uint64_t sector, const MftReader* reader)
{
    if (baseReference(record) != 0) return std::nullopt;
    NameMatch match;
    if (reader) {
        match = reader->findName(record, recordNumber);
    } else {
        FileRecords one;
        one.numbers.push_back(recordNumber);
        one.records.push_back(record);
        match = findFileName(one);
    }
    NtfsRecordFacts f;
    f.recordNumber = recordNumber;
    f.sector = sector;
    f.flags = recordFlags(record);
    f.sequence = recordSequence(record);
    f.named = match.found;
    if (match.found) {
        f.parent = match.value.parent;
        f.name = match.value.name;
    }
    // The record's own modification time wins. When it has none, the time from the name match is
    // used, which is what a default NameMatch holds when no name was found.
    f.stamp = modificationTime(record).value_or(match.value.modificationTime);
    return f;
}

// m_firstFile remembers where this builder's rows begin in the shared file table, so finish can
// pair them with m_fileParents. m_orphanMade starts true when the results already hold an orphan
// node.
NtfsTreeBuilder::NtfsTreeBuilder(FolderResults& results, MftFileTable& files, ItemId root, std::uint32_t volume,
                                 PlacementEvents& events)
    : m_r(results), m_files(files), m_root(root), m_volume(volume), m_events(events), m_firstFile(files.size()),
      m_orphanMade(results.orphanNode() != nullptr)
{
}

bool NtfsTreeBuilder::parentStillThere(const FileReference& parent) const
{
    const auto it = m_dirs.find(parent.record);
    // The root is never freed: a root record that could not be read still holds the root.
    if (it == m_dirs.end()) return parent.record == kRootRecord;
    // Otherwise the reference holds only while its sequence still agrees with the directory
    // record's sequence and in-use bit, as referenceStillValid judges.
    return referenceStillValid(parent.sequence, it->second.sequence, it->second.inUse);
}

void NtfsTreeBuilder::offer(const NtfsRecordFacts& f)
{
    if (!f.named) return;
    FolderResults& r = m_r;
    const FileReference parentRef = f.parent;
    // Parent records at or above kOrphanCluster are clamped to it so they fit the 32-bit field, so
    // such a parent reads as the orphan folder.
    const auto parent = static_cast<std::uint32_t>(std::min<std::uint64_t>(parentRef.record, kOrphanCluster));
    // A file row is stored now, and its full parent reference goes to m_fileParents in the same
    // order. Whether that parent survived can only be judged in finish, once every directory has
    // been seen.
    if (!f.directory()) {
        MftFileRow row{parent, f.sector, {}, 0, f.recordNumber, false};
        row.volume = m_volume;
        m_files.push_back(std::move(row));
        m_fileParents.push_back(parentRef);
        return;
    }
    // A parent is met before its child when its record was offered earlier.
    const bool parentMet = m_dirs.count(parentRef.record) != 0 || parentRef.record == f.recordNumber;
    // Every directory is entered with its sequence and in-use bit (0x01) before the early returns
    // below, so references to "." entries and to oversized records can still be checked.
    m_dirs[f.recordNumber] = {f.sequence, (f.flags & 0x01) != 0};
    // The orphan folder is made once, under the root and expanded, the first time any directory is
    // offered.
    if (!m_orphanMade) {
        insertFolderNode(r, m_root, kOrphanName, kOrphanCluster, 0, 0, 0, false);
        r.tree.item(m_root).expanded = true;
        m_orphanMade = true;
    }
    // These records stay in m_dirs for reference checks but get no folder and are not counted.
    if (f.name == "." || f.recordNumber >= kOrphanCluster) return;
    const auto self = static_cast<std::uint32_t>(f.recordNumber);
    // Deleted means the flags are exactly 2: the directory bit 0x02 set and the in-use bit 0x01
    // clear.
    const bool deleted = f.flags == 2;
    ++m_directories;
    // Only a parent already met can be judged gone here; an unmet one is checked in finish.
    const bool parentGone = parentMet && !parentStillThere(parentRef);
    ItemId parentItem = kNoItem;
    // The root record maps to m_root. Other parents are looked up among folders already placed for
    // this volume.
    if (!parentGone) parentItem = parent == kRootRecord ? m_root : r.clusterIndex.find(folderKey(m_volume, parent));
    // When the parent is already in the tree, the folder is placed at once. The unflushed event
    // call sends only when a full batch has built up.
    if (parentItem != kNoItem) {
        insertFolderNode(r, parentItem, f.name, self, parent, f.stamp, 0, deleted, 0, m_volume);
        m_events.placed(false);
        return;
    }
    // Otherwise the folder waits in the table. It goes under the orphan folder when its parent is
    // gone, or else under its parent record, for finish to resolve.
    FolderRecord row;
    row.self = self;
    row.parent = parentGone ? kOrphanCluster : parent;
    row.deleted = deleted;
    r.table.append(row, f.name, FolderExtras{f.stamp, std::nullopt});
    // Unmet parents are remembered by child, so finish can test their references once every record
    // has been offered.
    if (!parentMet) m_laterParents[self] = parentRef;
}

void NtfsTreeBuilder::finish(DirNamer& namer, ProgressReporter& report)
{
    FolderResults& r = m_r;
    // Parents named before they were met, now that every record has been.
    for (std::size_t i = 0; i < r.table.slotCount(); ++i) {
        FolderRecord& row = r.table.at(i);
        const auto it = m_laterParents.find(row.self);
        if (r.table.isLive(i) && it != m_laterParents.end() && !parentStillThere(it->second))
            row.parent = kOrphanCluster;
    }
    // Index i pairs m_fileParents with m_files from m_firstFile, because offer pushed both
    // together.
    for (std::size_t i = 0; i < m_fileParents.size(); ++i)
        m_files[m_firstFile + i].parentLost = !parentStillThere(m_fileParents[i]);
    m_events.placed(true);

    report.stage(WorkStage::SearchingLostDirectories);
    // Sorted by self before the checks below look rows up by self.
    r.table.sortBySelf();
    // A parent placed while records were offered counts as found too.
    for (std::size_t i = 0; i < r.table.slotCount(); ++i) {
        FolderRecord& row = r.table.at(i);
        if (row.parent == kRootRecord) continue;
        // A parent that is neither a waiting row nor a folder already placed for this volume is
        // lost, so its child is moved under the orphan folder.
        if (!r.table.containsSelf(row.parent) && !r.clusterIndex.contains(folderKey(m_volume, row.parent)))
            row.parent = kOrphanCluster;
    }
    report.stage(WorkStage::StoringDirectoryInformation);
    // Sorted by parent, so that rows under one parent lie together for the placing steps below.
    r.table.sortByParent();
    for (std::size_t i = 0; i < r.table.slotCount(); ++i) {
        const FolderRecord& row = r.table.at(i);
        // Rows directly under the root record go straight under m_root and leave the table. The
        // root record's own row is skipped.
        if (!r.table.isLive(i) || row.parent != kRootRecord || row.self == kRootRecord) continue;
        insertFolderNode(r, m_root, r.table.name(i), row.self, row.parent, r.table.date(i), row.time, row.deleted, 0,
                         m_volume);
        r.table.remove(i);
    }
    std::optional<std::uint32_t> previousSelf;
    // n runs over nodes appended during the walk too, so newly placed folders get their children
    // in turn. The walk stops early once the table is empty.
    for (std::size_t n = 0; n < r.nodes.size() && !r.table.empty(); ++n) {
        const FolderNode& node = r.nodes[n];
        // This volume's folders, and the orphan folder the volumes share.
        if (node.volume != m_volume && node.self != kOrphanCluster) continue;
        // Consecutive nodes with the same self have their children placed only once.
        if (previousSelf && *previousSelf == node.self) continue;
        previousSelf = node.self;
        placeChildFolders(r, namer, node.self, node.item, false, m_volume);
    }
    // Rows that no node took in are handed to placeRemainingFolders. The table is then cleared and
    // the last placement events are flushed.
    placeRemainingFolders(r, m_volume);
    r.table.clear();
    m_events.placed(true);
}

}  // namespace kfr::recovery
