#include "RecordStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Full1 = "06/10/31/07, 1234.567, 12.3456, 45.3015";
const std::string Full2 = "06/10/31/08, 0.001, 0.0000, 1.0000";

std::string Written(const RecordStore& store) {
    std::string out;
    store.WriteVisible([&](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

TEST(RecordStore, HoldsBothFormsAndSwapsThem) {
    RecordStore store;
    store.Append(Full1);
    store.Append(Full2);
    store.Append("short");
    ASSERT_EQ(store.Count(), 3u);
    EXPECT_FALSE(store.ViewExtra());
    EXPECT_EQ(store.Visible(0), "1234.567, 12.3456, 45.3015");
    EXPECT_EQ(store.Alternate(0), Full1);
    EXPECT_EQ(store.Visible(2), "");
    store.ToggleViewExtra();
    EXPECT_EQ(store.Visible(1), Full2);
    EXPECT_EQ(store.Alternate(1), "0.001, 0.0000, 1.0000");
    EXPECT_EQ(store.Visible(2), "short");
}

TEST(RecordStore, ModifiedFlagFollowsTheRecordEvents) {
    RecordStore store;
    EXPECT_FALSE(store.Modified());
    store.ToggleViewExtra(); // no records: only the check state changes
    EXPECT_FALSE(store.Modified());
    EXPECT_TRUE(store.ViewExtra());
    store.Append(Full1);
    EXPECT_TRUE(store.Modified());
    EXPECT_EQ(store.Visible(0), Full1); // the next record shows in the checked form
    store.MarkSaved();
    EXPECT_FALSE(store.Modified());
    store.ToggleViewExtra();
    EXPECT_TRUE(store.Modified());
    store.Clear();
    EXPECT_FALSE(store.Modified());
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(store.ViewExtra()); // Clear leaves View Extra alone
    EXPECT_EQ(store.MemoryBytes(), 0u);
}

TEST(RecordStore, ARecordIsAlwaysOneLine) {
    RecordStore store;
    store.Append("06/10/31/07, 12\r\n34, \x01\x7F, \xB0\xFF");
    store.Append(std::string("a\0b", 3));
    EXPECT_EQ(Written(store), "12??34, ??, \xB0\xFF\r\n\r\n");
    store.ToggleViewExtra();
    EXPECT_EQ(Written(store), std::string("06/10/31/07, 12??34, ??, \xB0\xFF\r\na?b\r\n"));
}

TEST(RecordStore, WritesTheVisibleLinesWithCrLfInPieces) {
    RecordStore store;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string full = "06/10/31/07, " + std::to_string(i) + ", 1.0, 2.0";
        store.Append(full);
        expected += full.substr(13) + "\r\n";
    }
    int pieces = 0;
    std::string out;
    EXPECT_TRUE(store.WriteVisible([&](const char* p, std::size_t n) {
        ++pieces;
        out.append(p, n);
        return true;
    }));
    EXPECT_EQ(out, expected);
    EXPECT_GT(pieces, 1);
    int calls = 0;
    EXPECT_FALSE(store.WriteVisible([&](const char*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST(RecordStore, LinesSurviveBlockAndPageBoundaries) {
    RecordStore store;
    const int n = 200000; // over one 1 MiB block of text and several index pages
    for (int i = 0; i < n; ++i)
        store.Append("06/10/31/07, " + std::to_string(i) + ", x");
    for (int i : {0, 1, 65535, 65536, 65537, 131072, n - 1})
        EXPECT_EQ(store.Full(static_cast<std::size_t>(i)),
                  "06/10/31/07, " + std::to_string(i) + ", x");
    EXPECT_THROW(store.Append(std::string(RecordStore::MaxLineLength + 1, 'x')), std::length_error);
    EXPECT_EQ(store.Count(), static_cast<std::size_t>(n));
}

} // namespace
