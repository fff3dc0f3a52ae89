/*
 * Checks how RecordList presents the lines of a RecordStore: the short or full form as the visible
 * line with the other as its alternate, what the option setters return, and writing the shown
 * lines out. Each list is made on an empty store that the tests then change directly, so it has to
 * follow the store's current contents.
 */
#include "store/RecordList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Full1 = "06/10/31/07, 1234.567, 12.3456, 45.3015";
const std::string Full2 = "06/10/31/08, 0.001, 0.0000, 1.0000";

TEST(RecordList, ShowsOneFormOfTheStoresLinesAndSwapsThem) {
    RecordStore store;
    RecordList list(store);
    store.append(Full1);
    store.append(Full2);
    store.append("short");
    ASSERT_EQ(list.count(), 3u);
    EXPECT_FALSE(list.showsFullLines());
    EXPECT_EQ(list.visibleLine(0), "1234.567, 12.3456, 45.3015");
    EXPECT_EQ(list.alternateLine(0), Full1);
    // A line with no values has an empty short form; its text shows only in the full one.
    EXPECT_EQ(list.visibleLine(2), "");
    EXPECT_TRUE(list.setFullLines(true));
    EXPECT_EQ(list.visibleLine(1), Full2);
    EXPECT_EQ(list.alternateLine(1), "0.001, 0.0000, 1.0000");
    EXPECT_EQ(list.visibleLine(2), "short");
}

TEST(RecordList, AnOptionChangesTheShownLinesOnlyWhenItChangesAndThereAreRecords) {
    RecordStore store;
    RecordList list(store);
    EXPECT_FALSE(list.setFullLines(true)); // no records: only the check state changes
    EXPECT_TRUE(list.showsFullLines());
    EXPECT_FALSE(list.setArrivalTimesShown(true));
    EXPECT_TRUE(list.showsArrivalTimes());
    store.append(Full1);
    EXPECT_EQ(list.visibleLine(0), Full1); // the next record shows in the checked form
    EXPECT_FALSE(list.setFullLines(true));
    EXPECT_TRUE(list.setFullLines(false));
    EXPECT_FALSE(list.setArrivalTimesShown(true));
    EXPECT_TRUE(list.setArrivalTimesShown(false));
    store.clear();
    EXPECT_FALSE(list.showsFullLines()); // Clear leaves the options alone
    EXPECT_FALSE(list.setFullLines(true));
}

TEST(RecordList, WritesTheShownLinesWithCrLfInPieces) {
    RecordStore store;
    RecordList list(store);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string full = "06/10/31/07, " + std::to_string(i) + ", 1.0, 2.0";
        store.append(full);
        // 13 is the length of "06/10/31/07, ", so what remains is the short form.
        expected += full.substr(13) + "\r\n";
    }
    int pieces = 0;
    std::string out;
    EXPECT_TRUE(list.writeShown([&](const char* p, std::size_t n) {
        ++pieces;
        out.append(p, n);
        return true;
    }));
    EXPECT_EQ(out, expected);
    EXPECT_GT(pieces, 1);
    int calls = 0;
    // The callback returns false on its second call, which has to end the writing at once: two
    // calls and a false result, though more pieces remain.
    EXPECT_FALSE(list.writeShown([&](const char*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

} // namespace
