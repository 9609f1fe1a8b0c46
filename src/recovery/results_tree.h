// The tree of recovered folders as the user browses it: "Root" on top, one item per folder; and
// the tri-state check boxes the user ticks for saving, kept apart from the tree so that ticking
// never changes results a worker may be reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "storage/memory_room.h"

namespace kfr::recovery {

using ItemId = std::uint32_t;
inline constexpr ItemId kNoItem = 0;
inline constexpr const char* kRootName = "Root";

enum class CheckState : std::uint8_t { Unchecked = 1, Checked = 2, Partial = 3 };

// Fields ordered without gaps: a large scan holds a million of them. An item's children are a
// chain of sibling links, so adding one allocates nothing.
struct TreeItem {
    std::string name;
    std::int32_t node = -1;               // index of the item's FolderNode, -1 for "Root"
    ItemId parent = kNoItem;
    ItemId firstChild = kNoItem;
    ItemId lastChild = kNoItem;
    ItemId nextSibling = kNoItem;
    std::uint8_t image = 1;               // 0 for the top item, 1 for folders
    bool expanded = false;
};

class ResultTree;

// The children of one item in order, followed along their sibling links.
class ChildRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ItemId;
        using difference_type = std::ptrdiff_t;
        using pointer = const ItemId*;
        using reference = ItemId;
        iterator() = default;
        iterator(const ResultTree* tree, ItemId at) : m_tree(tree), m_at(at) {}
        ItemId operator*() const { return m_at; }
        iterator& operator++();
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return m_at == other.m_at; }

    private:
        const ResultTree* m_tree = nullptr;
        ItemId m_at = kNoItem;
    };
    ChildRange(const ResultTree& tree, ItemId first) : m_tree(&tree), m_first(first) {}
    iterator begin() const { return {m_tree, m_first}; }
    iterator end() const { return {m_tree, kNoItem}; }
    bool empty() const { return m_first == kNoItem; }
    ItemId front() const { return m_first; }
    // Counted along the links: one step a child.
    std::size_t count() const;

private:
    const ResultTree* m_tree;
    ItemId m_first;
};

class ResultTree {
public:
    ResultTree() { clear(); }

    // Adds an item as the last child of parent (kNoItem: at the top level).
    ItemId add(ItemId parent, std::string name, int image = 1);
    void clear();
    // Room for count more items, so a large tree is not moved while it grows; its pages are
    // made ready for writing.
    void reserve(std::size_t count);

    bool empty() const { return m_items[kNoItem].firstChild == kNoItem; }
    ItemId firstTopLevel() const { return m_items[kNoItem].firstChild; }
    ChildRange topLevel() const { return {*this, m_items[kNoItem].firstChild}; }
    ChildRange children(ItemId id) const { return {*this, item(id).firstChild}; }
    TreeItem& item(ItemId id) { return m_items.at(id); }
    const TreeItem& item(ItemId id) const { return m_items.at(id); }
    bool valid(ItemId id) const { return id != kNoItem && id < m_items.size(); }
    std::size_t itemCount() const { return m_items.size() - 1; }

    // Items in pre-order (parents before children, children in order), from the top level.
    std::vector<ItemId> preOrder() const;
    // The item and everything below it, in pre-order.
    std::vector<ItemId> subtree(ItemId id) const;

private:
    // Pre-order from first and its following siblings, not above stop's level.
    void appendPreOrder(ItemId first, ItemId stop, std::vector<ItemId>& out) const;
    // Slot 0 is no item (0 means "no item"); its child links hold the top level.
    storage::LargeVector<TreeItem> m_items;
};

inline ChildRange::iterator& ChildRange::iterator::operator++()
{
    m_at = m_tree->item(m_at).nextSibling;
    return *this;
}

// The check boxes of one results tree. Every item starts unchecked.
class TreeChecks {
public:
    CheckState state(ItemId id) const;
    // A click on an item's check box: a checked or partly checked item and everything below it
    // become unchecked, an unchecked one checked; ancestors then become checked, unchecked or
    // partly checked from their children.
    void toggleCheck(const ResultTree& tree, ItemId id);
    void setCheckRecursive(const ResultTree& tree, ItemId id, CheckState state);
    // Ticks an item and everything below it, whatever its box showed before.
    void tick(const ResultTree& tree, ItemId id);
    // Whether anything is ticked: the top item's box tells, since a tick anywhere below makes it
    // checked or partly checked.
    bool anythingTicked(const ResultTree& tree) const;
    void clear() { m_states.clear(); }

private:
    void updateAncestors(const ResultTree& tree, ItemId id);
    void set(ItemId id, CheckState state);
    std::vector<CheckState> m_states;
};

}  // namespace kfr::recovery
