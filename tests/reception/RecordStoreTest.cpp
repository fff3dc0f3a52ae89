/*
 * Exercises a store that keeps each record in a full and a short form and shows one of them at a
 * time. Appending adds to both forms, toggling swaps which one is visible, and writeVisible hands
 * the visible lines to a callback. The tests also follow the modified flag through append, save,
 * toggle and clear, and append enough lines to cross the store's internal boundaries.
 */
#include "RecordStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Full1 = "06/10/31/07, 1234.567, 12.3456, 45.3015";
const std::string Full2 = "06/10/31/08, 0.001, 0.0000, 1.0000";

// Joins the pieces into one string, so the checks do not depend on where the store splits its
// output. Returning true asks for the next piece.
std::string written(const RecordStore& store) {
    std::string out;
    store.writeVisible([&](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

TEST(RecordStore, HoldsBothFormsAndSwapsThem) {
    RecordStore store;
    store.append(Full1);
    store.append(Full2);
    // This text is under fourteen characters, so its short form is empty, yet it still counts as a
    // record and keeps its index.
    store.append("short");
    ASSERT_EQ(store.count(), 3u);
    EXPECT_FALSE(store.showsFullLines());
    EXPECT_EQ(store.visibleLine(0), "1234.567, 12.3456, 45.3015");
    EXPECT_EQ(store.alternateLine(0), Full1);
    EXPECT_EQ(store.visibleLine(2), "");
    store.toggleFullLines();
    EXPECT_EQ(store.visibleLine(1), Full2);
    EXPECT_EQ(store.alternateLine(1), "0.001, 0.0000, 1.0000");
    EXPECT_EQ(store.visibleLine(2), "short");
}

TEST(RecordStore, ModifiedFlagFollowsTheRecordEvents) {
    RecordStore store;
    EXPECT_FALSE(store.isModified());
    store.toggleFullLines(); // no records: only the check state changes
    EXPECT_FALSE(store.isModified());
    EXPECT_TRUE(store.showsFullLines());
    store.append(Full1);
    EXPECT_TRUE(store.isModified());
    EXPECT_EQ(store.visibleLine(0), Full1); // the next record shows in the checked form
    store.markSaved();
    EXPECT_FALSE(store.isModified());
    // With a record present, the toggle changes what writeVisible gives, so the store no longer
    // matches what was saved.
    store.toggleFullLines();
    EXPECT_TRUE(store.isModified());
    store.clear();
    EXPECT_FALSE(store.isModified());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_FALSE(store.showsFullLines()); // Clear leaves View Extra alone
    EXPECT_EQ(store.memoryBytes(), 0u);
}

TEST(RecordStore, ARecordIsAlwaysOneLine) {
    RecordStore store;
    // An inner CR LF would split the record in two when written, so each of the two bytes becomes
    // a question mark.
    store.append("06/10/31/07, 12\r\n34, \x01\x7F, \xB0\xFF");
    // The explicit length keeps the NUL and the b after it. In the short form this record is
    // empty, which is why the first output ends with a lone CR LF.
    store.append(std::string("a\0b", 3));
    EXPECT_EQ(written(store), "12??34, ??, \xB0\xFF\r\n\r\n");
    store.toggleFullLines();
    EXPECT_EQ(written(store), std::string("06/10/31/07, 12??34, ??, \xB0\xFF\r\na?b\r\n"));
}

TEST(RecordStore, WritesTheVisibleLinesWithCrLfInPieces) {
    RecordStore store;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string full = "06/10/31/07, " + std::to_string(i) + ", 1.0, 2.0";
        store.append(full);
        // 13 is the length of the stamp with its comma and blank, so this builds the short lines
        // without calling the store.
        expected += full.substr(13) + "\r\n";
    }
    int pieces = 0;
    std::string out;
    EXPECT_TRUE(store.writeVisible([&](const char* p, std::size_t n) {
        ++pieces;
        out.append(p, n);
        return true;
    }));
    EXPECT_EQ(out, expected);
    EXPECT_GT(pieces, 1);
    int calls = 0;
    // The callback returns false on its second call. The writer must stop there and report
    // failure, which can show only because the output takes more than one piece.
    EXPECT_FALSE(store.writeVisible([&](const char*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST(RecordStore, LinesSurviveBlockAndPageBoundaries) {
    RecordStore store;
    const int n = 200000; // over one 1 MiB block of text and several index pages
    for (int i = 0; i < n; ++i)
        store.append("06/10/31/07, " + std::to_string(i) + ", x");
    // The indexes sit on both sides of 65536, at twice that and at both ends. Each line contains
    // its own index, so a lookup that is off by one returns a different text.
    for (int i : {0, 1, 65535, 65536, 65537, 131072, n - 1})
        EXPECT_EQ(store.fullLine(static_cast<std::size_t>(i)),
                  "06/10/31/07, " + std::to_string(i) + ", x");
    // A refused line must leave no trace, so the count below is still n.
    EXPECT_THROW(store.append(std::string(RecordStore::MaxLineLength + 1, 'x')), std::length_error);
    EXPECT_EQ(store.count(), static_cast<std::size_t>(n));
}

} // namespace
