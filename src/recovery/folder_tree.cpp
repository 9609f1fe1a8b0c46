// Placing found folders into the results tree.
#include "recovery/folder_tree.h"

#include <algorithm>

#include "storage/memory_room.h"

namespace kfr::recovery {

// Folds the key down to log2(slot count) bits by XORing each bits-wide chunk into the low one,
// then masks; with 64 slots (m_shift 58, bits 6), key 70 gives 70 ^ 1 = 71, and 71 & 63 = 7.
std::size_t ClusterIndex::home(std::uint64_t key) const
{
    // Folders are placed roughly in cluster order: neighbouring clusters take neighbouring slots,
    // so placing a million folders walks the table instead of jumping around it. The key's higher
    // bits are folded in so that clusters a table length apart do not all share one home.
    const int bits = 64 - m_shift;
    std::uint64_t h = key;
    for (int s = bits; s < 64; s += bits) h ^= key >> s;
    return static_cast<std::size_t>(h) & (m_slots.size() - 1);
}

const ClusterIndex::Slot* ClusterIndex::slotOf(std::uint64_t key) const
{
    // Linear probing ends at the first unused slot; the table is never more than half full, so
    // such a slot always exists and the loop ends.
    if (m_slots.empty()) return nullptr;
    for (std::size_t at = home(key);; at = (at + 1) & (m_slots.size() - 1)) {
        const Slot& slot = m_slots[at];
        if (!slot.used()) return nullptr;
        if (slot.key == key) return &slot;
    }
}

ItemId ClusterIndex::find(std::uint64_t key) const
{
    const Slot* slot = slotOf(key);
    return slot ? slot->item : kNoItem;
}

ItemId& ClusterIndex::claim(std::uint64_t key, bool& added)
{
    // Grows before inserting so that the count stays at most half the slots, starting at 64; a
    // rehash moves every slot, which is why a returned reference lasts only until the next claim.
    if ((m_count + 1) * 2 > m_slots.size()) rehash(std::max<std::size_t>(64, m_slots.size() * 2));
    std::size_t at = home(key);
    while (m_slots[at].used()) {
        if (m_slots[at].key == key) {
            added = false;
            return m_slots[at].item;
        }
        at = (at + 1) & (m_slots.size() - 1);
    }
    // The item starts as kNoItem; insertFolderNode writes the real item through the returned
    // reference.
    m_slots[at] = Slot{key, kNoItem};
    ++m_count;
    added = true;
    return m_slots[at].item;
}

void ClusterIndex::rehash(std::size_t capacity)
{
    storage::LargeVector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(capacity, Slot{});
    // Derives m_shift from the power-of-two capacity: 64 slots take six halvings, so m_shift is 58
    // and home folds 6 bits at a time.
    m_shift = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --m_shift;
    for (const Slot& slot : old) {
        if (!slot.used()) continue;
        // The keys in the old slots are already distinct, so reinsertion only probes for a free
        // slot and never compares keys.
        std::size_t at = home(slot.key);
        while (m_slots[at].used()) at = (at + 1) & (m_slots.size() - 1);
        m_slots[at] = slot;
    }
}

void ClusterIndex::reserve(std::size_t count)
{
    // The capacity only grows, doubling until count more keys still leave the table at most half
    // full.
    std::size_t capacity = std::max<std::size_t>(m_slots.size(), 64);
    while (capacity < (m_count + count) * 2) capacity *= 2;
    if (capacity != m_slots.size()) rehash(capacity);
}

void ClusterIndex::clear()
{
    storage::LargeVector<Slot>().swap(m_slots);
    m_count = 0;
    m_shift = 64;
}

void FolderResults::reserveFolders(std::size_t count)
{
    nodes.reserve(nodes.size() + count);
    // Touches the pages between the current size and the new capacity now, so the later push_backs
    // do not fault them in one by one.
    storage::populateForWriting(nodes.data() + nodes.size(), nodes.data() + nodes.capacity());
    tree.reserve(count);
    clusterIndex.reserve(count);
}

FolderNode* FolderResults::nodeOf(ItemId item)
{
    if (!tree.valid(item)) return nullptr;
    const auto n = tree.item(item).node;
    // A tree item with a negative node index has no FolderNode.
    return n >= 0 ? &nodes[static_cast<std::size_t>(n)] : nullptr;
}

const FolderNode* FolderResults::nodeOf(ItemId item) const
{
    return const_cast<FolderResults*>(this)->nodeOf(item);
}

const FolderNode* FolderResults::orphanNode() const
{
    // Matches on the tree item's name, so the first node, in insertion order, that carries that
    // name is returned; this is a linear pass over all nodes.
    for (const auto& n : nodes)
        if (tree.item(n.item).name == kOrphanName) return &n;
    return nullptr;
}

ItemId insertFolderNode(FolderResults& r, ItemId parentItem, std::string name, std::uint32_t self,
                        std::uint32_t parent, std::uint64_t date, std::uint64_t time, bool deleted,
                        std::int64_t cluster0Start, std::uint32_t volume)
{
    // The orphan folder is one for every volume.
    const std::uint64_t key = self == kOrphanCluster ? folderKey(0, self) : folderKey(volume, self);
    // Items under an absent parent go under the first top-level item when it is "Root"; otherwise
    // a new "Root" is added.
    if (parentItem == kNoItem || r.tree.empty()) {
        ItemId top = r.tree.firstTopLevel();
        if (top == kNoItem || r.tree.item(top).name != kRootName) {
            top = r.tree.add(kNoItem, kRootName, 0);
            r.tree.item(top).expanded = true;
        }
        parentItem = top;
    }

    ItemId* indexed = nullptr;
    // While a log is being rebuilt, the index is bypassed, so the same volume and cluster may be
    // placed more than once.
    if (!r.loadingLog) {
        bool added = false;
        indexed = &r.clusterIndex.claim(key, added);
        // The key was placed before: the earlier item is returned, and no node is added and
        // folderCount does not change.
        if (!added) return *indexed;
    }

    const bool rootLike = name.rfind(kRootName, 0) == 0;
    const ItemId item = r.tree.add(parentItem, std::move(name), 1);
    if (indexed) *indexed = item;

    // A name that starts with kRootName gets image 0 only when its item became the tree's first
    // top-level item.
    if (rootLike && item == r.tree.firstTopLevel()) r.tree.item(item).image = 0;

    FolderNode node;
    node.item = item;
    node.self = self;
    node.parent = parent;
    node.date = date;
    node.time = static_cast<std::uint32_t>(time);
    node.deleted = deleted;
    node.cluster0Start = cluster0Start;
    node.volume = volume;
    // The tree item keeps its node's index in nodes; nodeOf follows this link.
    r.tree.item(item).node = static_cast<std::int32_t>(r.nodes.size());
    r.nodes.push_back(std::move(node));
    ++r.folderCount;
    return item;
}

void placeChildFolders(FolderResults& r, DirNamer& namer, std::uint32_t parentCluster, ItemId item,
                       bool useRecordCluster0Start, std::uint32_t volume, std::span<ItemId> placedAt,
                       bool numberedLater)
{
    FolderTable& table = r.table;
    // lowerBoundParent returns slotCount() when no row has this parent, so the loops below then do
    // nothing.
    std::size_t slot = table.lowerBoundParent(parentCluster);
    // The rows with this parent stand together.
    std::size_t runEnd = slot;
    while (runEnd < table.slotCount() && table.at(runEnd).parent == parentCluster) ++runEnd;
    for (; slot < runEnd; ++slot) {
        const FolderRecord& row = table.at(slot);
        // Rows removed earlier stay in their slots and are skipped; remove only marks them, so the
        // run's bounds stay valid.
        if (!table.isLive(slot)) continue;
        std::string name;
        if (!numberedLater || row.naming != FolderRecord::Naming::Numbered) {
            name = table.name(slot);
            if (name.empty()) name = namer.next();
        }
        const std::uint64_t placedBefore = r.folderCount;
        const ItemId placed = insertFolderNode(r, item, std::move(name), row.self, row.parent, table.date(slot),
                                               row.time, row.deleted,
                                               useRecordCluster0Start ? table.cluster0Start(slot) : 0, volume);
        // Callers compare folderCount before and after the call to tell a new folder from a self
        // cluster already placed, whose slot is left as it was.
        if (!placedAt.empty() && r.folderCount != placedBefore) placedAt[slot] = placed;
        table.remove(slot);
    }
}

void reparentOrphans(FolderTable& table, std::uint32_t rootParent)
{
    for (std::size_t i = 0; i < table.slotCount(); ++i) {
        if (!table.isLive(i)) continue;
        FolderRecord& row = table.at(i);
        // A row's parent is kept when the parent is the root or the self of any row, live or
        // removed.
        if (row.parent == rootParent) continue;
        if (!table.containsSelf(row.parent)) row.parent = kOrphanCluster;
    }
}

void placeRemainingFolders(FolderResults& r, std::uint32_t volume)
{
    // Rows stay in the table; the caller empties it.
    if (r.table.empty() || r.nodes.empty()) return;
    ItemId parent = kNoItem;
    if (const FolderNode* orphan = r.orphanNode()) parent = orphan->item;
    for (std::size_t i = 0; i < r.table.slotCount(); ++i) {
        if (!r.table.isLive(i)) continue;
        const FolderRecord& row = r.table.at(i);
        // Each row is recorded with the orphan parent; rows whose key was placed before are not
        // added again.
        insertFolderNode(r, parent, r.table.name(i), row.self, kOrphanCluster, r.table.date(i), row.time,
                         row.deleted, r.table.cluster0Start(i), volume);
    }
}

void FolderChanges::append(const FolderChanges& other)
{
    // Plain concatenation: duplicates are kept, and order decides which rename is applied last.
    renames.insert(renames.end(), other.renames.begin(), other.renames.end());
    visited.insert(visited.end(), other.visited.begin(), other.visited.end());
}

void applyFolderChanges(FolderResults& r, const FolderChanges& changes)
{
    for (const FolderRename& rename : changes.renames) {
        FolderNode* node = r.nodeOf(rename.item);
        // Items without a node, such as "Root", are skipped.
        if (!node) continue;
        r.tree.item(rename.item).name = rename.name;
        // A deleted mark is only ever set, never cleared.
        if (rename.deleted) node->deleted = true;
    }
    for (ItemId item : changes.visited)
        if (FolderNode* node = r.nodeOf(item)) node->visited = true;
}

void FolderOverlay::add(const FolderChanges& changes)
{
    for (const FolderRename& rename : changes.renames) {
        Entry& e = m_entries[rename.item];
        // A later rename of the same item replaces the name, while deleted stays set once any
        // rename sets it; m_all still holds every change, to be applied in the same order.
        e.name = rename.name;
        e.named = true;
        e.deleted = e.deleted || rename.deleted;
    }
    for (ItemId item : changes.visited) m_entries[item].visited = true;
    m_all.append(changes);
}

const std::string& FolderOverlay::name(const FolderResults& r, ItemId item) const
{
    // Falls back to the tree's own name when no rename is pending for the item.
    if (const auto it = m_entries.find(item); it != m_entries.end() && it->second.named) return it->second.name;
    return r.tree.item(item).name;
}

bool FolderOverlay::deleted(const FolderResults& r, ItemId item) const
{
    if (const auto it = m_entries.find(item); it != m_entries.end() && it->second.deleted) return true;
    const FolderNode* node = r.nodeOf(item);
    return node && node->deleted;
}

bool FolderOverlay::visited(const FolderResults& r, ItemId item) const
{
    if (const auto it = m_entries.find(item); it != m_entries.end() && it->second.visited) return true;
    const FolderNode* node = r.nodeOf(item);
    return node && node->visited;
}

void clearResults(FolderResults& r)
{
    r.table.clear();
    r.tree.clear();
    r.nodes.clear();
    r.clusterIndex.clear();
    // The DirNamer is not reset here, so "DIR_<n>" numbering goes on across scans.
    r.folderCount = 0;
}

}  // namespace kfr::recovery
