// Folder rows: column texts, the orphan record and the sorted table.
#include "recovery/folder_table.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>

#include "storage/memory_room.h"

namespace kfr::recovery {

std::string FolderTable::name(std::size_t slot) const
{
    const FolderRecord& r = m_rows[slot];
    switch (r.naming) {
    case FolderRecord::Naming::Numbered: {
        // Made for every numbered folder a scan places: one text, no temporaries.
        char text[3 + 10] = {'D', 'I', 'R'};
        const auto end = std::to_chars(text + 3, text + sizeof text, r.number).ptr;
        return std::string(text, end);
    }
    case FolderRecord::Naming::Given: return m_names[r.number];
    case FolderRecord::Naming::Orphan: return kOrphanName;
    case FolderRecord::Naming::None: break;
    }
    return {};
}

void FolderTable::setName(std::size_t slot, std::string name)
{
    FolderRecord& r = m_rows[slot];
    if (r.naming == FolderRecord::Naming::Given) {
        m_names[r.number] = std::move(name);
        return;
    }
    r.naming = FolderRecord::Naming::Given;
    r.number = static_cast<std::uint32_t>(m_names.size());
    m_names.push_back(std::move(name));
}

std::array<std::string, 12> FolderTable::columns(std::size_t slot) const
{
    const FolderRecord& r = m_rows[slot];
    const FolderExtras* extras = slot < m_extras.size() ? &m_extras[slot] : nullptr;
    return {name(slot),
            std::to_string(static_cast<std::uint32_t>(r.sector)),  // the column holds the low 32 bits
            std::to_string(r.self),
            std::to_string(r.parent),
            std::to_string(date(slot)),
            std::to_string(r.time),
            std::to_string(r.size),
            std::to_string(r.attr),
            r.fat16BasicRow ? "0" : "",
            kFolderType,
            r.deleted ? "1" : "",
            extras && extras->cluster0Start ? std::to_string(*extras->cluster0Start) : ""};
}

std::uint64_t FolderTable::date(std::size_t slot) const
{
    if (slot < m_extras.size() && m_extras[slot].stamp) return *m_extras[slot].stamp;
    return m_rows[slot].date;
}

std::int64_t FolderTable::cluster0Start(std::size_t slot) const
{
    return slot < m_extras.size() ? m_extras[slot].cluster0Start.value_or(0) : 0;
}

std::uint16_t fatTimeWord(int hour, int minute, int second)
{
    return static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

FolderRecord makeOrphanRecord(std::uint16_t timeWord)
{
    FolderRecord r;
    r.naming = FolderRecord::Naming::Orphan;
    r.self = kOrphanCluster;
    r.parent = 0;
    r.time = timeWord;
    r.attr = 16;
    return r;
}

void FolderTable::growRemovalMarks()
{
    // The marks grow in steps, not a row at a time (a sweep appends a million rows one by one);
    // marks past the last row stay false.
    m_removed.resize(std::max(m_rows.size(), 2 * m_removed.size()), false);
}

void FolderTable::append(FolderRecord record, std::string name, const FolderExtras& extras)
{
    if (!name.empty()) {
        record.naming = FolderRecord::Naming::Given;
        record.number = static_cast<std::uint32_t>(m_names.size());
        m_names.push_back(std::move(name));
    }
    // The first row with extras gives every row before it an empty entry.
    if (extras.stamp || extras.cluster0Start) {
        m_extras.resize(m_rows.size());
        m_extras.push_back(extras);
    }
    m_rows.push_back(record);
    added(1);
}

void FolderTable::appendNumbered(std::span<const FolderRecord> records, std::uint64_t firstNumber)
{
    const std::size_t at = m_rows.size();
    m_rows.insert(m_rows.end(), records.begin(), records.end());
    for (std::size_t i = at; i < m_rows.size(); ++i) m_rows[i].nameByNumber(firstNumber + (i - at));
    added(records.size());
}

void FolderTable::reserve(std::size_t rows)
{
    m_rows.reserve(rows);
    m_removed.reserve(rows);
}

void FolderTable::remove(std::size_t slot)
{
    if (slot < m_rows.size() && !m_removed[slot]) {
        m_removed[slot] = true;
        --m_live;
    }
}

void FolderTable::clear()
{
    // The rows are gone once placed: their room goes back too (a large scan's table is big).
    storage::LargeVector<FolderRecord>().swap(m_rows);
    std::vector<FolderExtras>().swap(m_extras);
    std::vector<std::string>().swap(m_names);
    forgetOrder();
    std::vector<bool>().swap(m_removed);
    m_live = 0;
}

void FolderTable::compact()
{
    if (m_live == m_rows.size()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_removed[i]) continue;
        m_rows[kept] = m_rows[i];
        if (!m_extras.empty()) m_extras[kept] = std::move(m_extras[i]);
        ++kept;
    }
    m_rows.resize(kept);
    if (!m_extras.empty()) m_extras.resize(kept);
    m_removed.assign(kept, false);
    forgetOrder();
}

// Stable sort of rows by a 32-bit column: the values are sorted with the rows' places by counting
// passes over their digits (linear, and stable, so equal values keep their order), then each row
// is moved once to its place along the permutation's cycles, in place, with its extras: no
// second table is held. Returns the sorted values.
template <typename Column>
storage::LargeVector<std::uint32_t> FolderTable::sortRowsBy(Column column)
{
    storage::LargeVector<FolderRecord>& rows = m_rows;
    const bool withExtras = !m_extras.empty();
    const std::size_t n = rows.size();
    storage::LargeVector<std::uint32_t> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = column(rows[i]);
    // Rows often come in order already (a sweep finds folders by cluster), or in order but for
    // the first (the orphan folder's row, added before the sweep): that one row moves to its
    // place, after the rows whose values are below its own.
    if (n == 0 || std::is_sorted(values.begin(), values.end())) return values;
    if (std::is_sorted(values.begin() + 1, values.end())) {
        const auto by = std::lower_bound(values.begin() + 1, values.end(), values[0]) - values.begin();
        std::rotate(values.begin(), values.begin() + 1, values.begin() + by);
        std::rotate(rows.begin(), rows.begin() + 1, rows.begin() + by);
        if (withExtras) std::rotate(m_extras.begin(), m_extras.begin() + 1, m_extras.begin() + by);
        return values;
    }
    struct Entry {
        std::uint32_t value;
        std::uint32_t place;  // rows are numbered by 32-bit clusters and records: fewer than 2^32
    };
    storage::LargeVector<Entry> order(n);
    storage::LargeVector<Entry> spare(n);
    // Digits of 11 bits: each pass's counts stay in the first-level cache. All three digits are
    // counted in one pass; a digit every value shares (the high one, for clusters of a smaller
    // volume) needs no pass.
    std::array<std::array<std::uint32_t, 2049>, 3> starts{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = values[i];
        order[i] = {v, static_cast<std::uint32_t>(i)};
        ++starts[0][(v & 0x7FF) + 1];
        ++starts[1][((v >> 11) & 0x7FF) + 1];
        ++starts[2][(v >> 22) + 1];
    }
    for (int d = 0; d < 3; ++d) {
        std::array<std::uint32_t, 2049>& start = starts[static_cast<std::size_t>(d)];
        const int shift = 11 * d;
        if (*std::max_element(start.begin(), start.end()) == n) continue;  // one digit for all
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (std::size_t i = 0; i < n; ++i) {
            const Entry e = order[i];
            spare[start[(e.value >> shift) & 0x7FF]++] = e;
        }
        order.swap(spare);
    }
    storage::LargeVector<Entry>().swap(spare);
    for (std::size_t i = 0; i < n; ++i) values[i] = order[i].value;
    constexpr std::uint32_t kDone = UINT32_MAX;
    for (std::size_t first = 0; first < n; ++first) {
        if (order[first].place == kDone) continue;
        const FolderRecord held = rows[first];
        FolderExtras heldExtras = withExtras ? std::move(m_extras[first]) : FolderExtras{};
        std::size_t at = first;
        while (true) {
            const std::size_t from = order[at].place;
            order[at].place = kDone;
            if (from == first) {
                rows[at] = held;
                if (withExtras) m_extras[at] = std::move(heldExtras);
                break;
            }
            rows[at] = rows[from];
            if (withExtras) m_extras[at] = std::move(m_extras[from]);
            at = from;
        }
    }
    return values;
}

void FolderTable::SortedColumn::assign(storage::LargeVector<std::uint32_t> sorted)
{
    values = std::move(sorted);
    const std::uint64_t bitLimit = std::uint64_t{32} * values.size();
    const auto end = std::lower_bound(values.begin(), values.end(), bitLimit);
    bits.assign(end == values.begin() ? 0 : *(end - 1) / 64 + 1, 0);
    for (auto it = values.begin(); it != end; ++it) bits[*it / 64] |= std::uint64_t{1} << (*it % 64);
}

void FolderTable::SortedColumn::clear()
{
    if (values.empty() && bits.empty()) return;
    storage::LargeVector<std::uint32_t>().swap(values);
    std::vector<std::uint64_t>().swap(bits);
}

bool FolderTable::SortedColumn::contains(std::uint32_t value) const
{
    if (value / 64 < bits.size()) return (bits[value / 64] >> (value % 64)) & 1;
    return std::binary_search(values.begin(), values.end(), value);
}

void FolderTable::forgetOrder()
{
    m_selves.clear();
    m_parents.clear();
}

void FolderTable::sortBySelf()
{
    compact();
    forgetOrder();
    m_selves.assign(sortRowsBy([](const FolderRecord& r) { return r.self; }));
}

void FolderTable::sortByParent()
{
    compact();
    forgetOrder();
    m_parents.assign(sortRowsBy([](const FolderRecord& r) { return r.parent; }));
}

std::size_t FolderTable::lowerBoundParent(std::uint32_t p) const
{
    if (!m_parents.contains(p)) return m_rows.size();
    const auto& values = m_parents.values;
    return static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), p) - values.begin());
}

bool FolderTable::containsSelf(std::uint32_t value) const
{
    return m_selves.contains(value);
}

}  // namespace kfr::recovery
