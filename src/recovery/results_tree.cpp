// Results tree items and their tri-state check boxes.
#include "recovery/results_tree.h"

#include "storage/memory_room.h"

namespace kfr::recovery {

std::size_t ChildRange::count() const
{
    // Walks the sibling links from the first child until kNoItem, so the cost grows with the
    // number of children.
    return static_cast<std::size_t>(std::distance(begin(), end()));
}

ItemId ResultTree::add(ItemId parent, std::string name, int image)
{
    // Slot 0 is the sentinel, so ids start at 1 and equal the index the item is stored at.
    const auto id = static_cast<ItemId>(m_items.size());
    // A parent that is kNoItem or out of range puts the item at the top level, whose links live in
    // slot 0.
    const ItemId under = valid(parent) ? parent : kNoItem;
    TreeItem& t = m_items.emplace_back();
    t.name = std::move(name);
    t.parent = under;
    t.image = static_cast<std::uint8_t>(image);
    // p is taken only after emplace_back, since growing m_items may move the items.
    TreeItem& p = m_items[under];
    // Appending through lastChild costs one step. An empty parent takes the item as its first
    // child; otherwise the old last child links on to it.
    if (p.lastChild == kNoItem)
        p.firstChild = id;
    else
        m_items[p.lastChild].nextSibling = id;
    p.lastChild = id;
    return id;
}

void ResultTree::reserve(std::size_t count)
{
    m_items.reserve(m_items.size() + count);
    // The pages between the current size and the new capacity are populated for writing up front.
    storage::populateForWriting(m_items.data() + m_items.size(), m_items.data() + m_items.capacity());
}

void ResultTree::clear()
{
    // Back to the sentinel alone: no top-level items remain.
    m_items.assign(1, TreeItem{});
}

void ResultTree::appendPreOrder(ItemId first, ItemId stop, std::vector<ItemId>& out) const
{
    // Down to the first child where there is one, else on to the next sibling of the nearest
    // item that has one; no stack, and as many steps as links.
    ItemId cur = first;
    while (cur != kNoItem) {
        out.push_back(cur);
        const TreeItem& t = m_items[cur];
        if (t.firstChild != kNoItem) {
            cur = t.firstChild;
            continue;
        }
        while (cur != stop && m_items[cur].nextSibling == kNoItem) cur = m_items[cur].parent;
        cur = cur == stop ? kNoItem : m_items[cur].nextSibling;
    }
}

std::vector<ItemId> ResultTree::preOrder() const
{
    std::vector<ItemId> out;
    out.reserve(m_items.size());
    appendPreOrder(firstTopLevel(), kNoItem, out);
    return out;
}

std::vector<ItemId> ResultTree::subtree(ItemId id) const
{
    std::vector<ItemId> out;
    if (!valid(id)) return out;
    // The item itself comes first, then everything below it, with the item as the stop.
    out.push_back(id);
    const ItemId first = m_items[id].firstChild;
    if (first != kNoItem) appendPreOrder(first, id, out);
    return out;
}

CheckState TreeChecks::state(ItemId id) const
{
    // Ids never set read as Unchecked, so m_states grows only when set is called.
    return id < m_states.size() ? m_states[id] : CheckState::Unchecked;
}

void TreeChecks::set(ItemId id, CheckState state)
{
    if (id >= m_states.size()) m_states.resize(static_cast<std::size_t>(id) + 1, CheckState::Unchecked);
    m_states[id] = state;
}

void TreeChecks::setCheckRecursive(const ResultTree& tree, ItemId id, CheckState state)
{
    if (!tree.valid(id)) return;
    // An explicit stack is used rather than recursion. The visit order does not matter, because
    // every item gets the same state.
    std::vector<ItemId> stack{id};
    while (!stack.empty()) {
        const ItemId cur = stack.back();
        stack.pop_back();
        set(cur, state);
        for (ItemId c : tree.children(cur)) stack.push_back(c);
    }
}

void TreeChecks::updateAncestors(const ResultTree& tree, ItemId id)
{
    // Every ancestor up to the top level is recomputed from all of its direct children. For
    // example, one Checked child and one Unchecked child give Partial.
    for (ItemId p = tree.item(id).parent; tree.valid(p); p = tree.item(p).parent) {
        bool allChecked = true, allUnchecked = true;
        for (ItemId c : tree.children(p)) {
            const CheckState s = state(c);
            if (s != CheckState::Checked) allChecked = false;
            if (s != CheckState::Unchecked) allUnchecked = false;
        }
        set(p, allChecked ? CheckState::Checked : allUnchecked ? CheckState::Unchecked : CheckState::Partial);
    }
}

void TreeChecks::toggleCheck(const ResultTree& tree, ItemId id)
{
    if (!tree.valid(id)) return;
    // Partial is treated like Checked here, so clicking a partly checked box clears its subtree.
    const CheckState next = state(id) == CheckState::Unchecked ? CheckState::Checked : CheckState::Unchecked;
    setCheckRecursive(tree, id, next);
    updateAncestors(tree, id);
}

void TreeChecks::tick(const ResultTree& tree, ItemId id)
{
    // An item that is already checked is left as it is.
    if (!tree.valid(id) || state(id) == CheckState::Checked) return;
    if (state(id) == CheckState::Partial) toggleCheck(tree, id);  // clears the subtree first
    toggleCheck(tree, id);
}

// Only the top-level items are read. This relies on updateAncestors having kept their states in
// step with everything below them.
bool TreeChecks::anythingTicked(const ResultTree& tree) const
{
    for (ItemId top : tree.topLevel())
        if (state(top) != CheckState::Unchecked) return true;
    return false;
}

}  // namespace kfr::recovery
