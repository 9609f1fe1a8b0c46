// Tables in large pages: a table of a megabyte or more lies on large-page boundaries and every
// byte of it (to its rounded end) can be written; smaller ones come from the usual heap; a table
// that grows across the line keeps its rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "storage/memory_room.h"

using kfr::storage::allocateLargePages;
using kfr::storage::freeLargePages;
using kfr::storage::kLargePageTableBytes;
using kfr::storage::LargeVector;

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

}  // namespace

TEST(LargePages, TablesOfEverySizeKeepTheirRowsAndLargeOnesLieOnLargePages)
{
    struct Case {
        std::size_t rows;  // of four bytes
    };
    const Case cases[] = {{1}, {kLargePageTableBytes / 4 - 1}, {kLargePageTableBytes / 4}, {(5u << 20) / 4 + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        LargeVector<std::uint32_t> table(c.rows);
        std::iota(table.begin(), table.end(), 7u);
        if (c.rows * 4 >= kLargePageTableBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % kLargePage, 0u);
        }
        // Growing moves the rows to new room (across the line for the small ones).
        table.push_back(1);
        table.resize(table.capacity() + 1, 2);
        ASSERT_GT(table.size(), c.rows + 1);
        for (std::size_t i = 0; i < c.rows; ++i)
            if (table[i] != 7u + i) FAIL() << "row " << i << " holds " << table[i];
        EXPECT_EQ(table[c.rows], 1u);
        EXPECT_EQ(table.back(), 2u);
    }
}

TEST(LargePages, RoomRoundsUpToWholeLargePagesThatCanAllBeWritten)
{
    for (const std::size_t bytes : {kLargePageTableBytes, std::size_t{2} << 20, (std::size_t{2} << 20) + 1}) {
        SCOPED_TRACE(bytes);
        auto* room = static_cast<std::uint8_t*>(allocateLargePages(bytes));
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room) % kLargePage, 0u);
        const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
        room[0] = 1;
        room[rounded - 1] = 2;  // the whole rounded room is ours
        EXPECT_EQ(room[0] + room[rounded - 1], 3);
        freeLargePages(room, bytes);
    }
}
