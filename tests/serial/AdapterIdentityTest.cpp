/*
 * Checks how a serial adapter is recognised by the name of its link in a by-id folder, whatever
 * device name it has at the moment. The fixture builds such a folder in a temporary directory,
 * with links to pseudo-terminals, and points the code under test at it through setAdapterFolder.
 * That setting outlasts a single test, so TearDown takes it back. The first tests look up names
 * and devices in both directions and the choice of the folder; the table at the end covers where
 * findAdapter places an adapter.
 */
#include "serial/AdapterIdentity.h"

#include "Pty.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A by-id folder of the test's own: usb-A leads to one pseudo-terminal, usb-B to another, a
// third has no link, usb-Gone leads nowhere, usb-Null to /dev/null (a device right in /dev).
class ByIdFolder : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The folder must exist before links can be made in it.
        ASSERT_TRUE(QDir(root.path()).mkpath("by-id"));
        link("usb-A", a.path());
        link("usb-B", b.path());
        link("usb-Gone", root.filePath("nothing"));
        link("usb-Null", "/dev/null");
        setAdapterFolder(folder());
    }
    void TearDown() override { setAdapterFolder(QString()); }

    QString folder() const { return root.filePath("by-id"); }
    void link(const QString& name, const QString& target) const {
        // A failed ASSERT leaves just this helper, but googletest skips the test body after a
        // fatal failure in SetUp.
        ASSERT_TRUE(QFile::link(target, QDir(folder()).filePath(name)));
    }
    // "{a}", "{b}", "{c}" and "{by-id}" in text stand for the test's paths.
    QString expand(QString text) const {
        // The text is a copy, so the case's own string stays as it is. Text without a placeholder,
        // such as "ttyNIVREC9", comes back unchanged.
        return text.replace("{a}", a.path())
            .replace("{b}", b.path())
            .replace("{c}", c.path())
            .replace("{by-id}", folder());
    }

    QTemporaryDir root;
    testsupport::Pty a, b, c;
};

TEST_F(ByIdFolder, ADevicesIdentityIsItsLinksName) {
    EXPECT_EQ(adapterOf(a.path()), "usb-A");
    EXPECT_EQ(adapterOf(b.path()), "usb-B");
    EXPECT_EQ(adapterOf(QDir(folder()).filePath("usb-B")), "usb-B");
    EXPECT_EQ(adapterOf("null"), "usb-Null"); // a bare name is a device in /dev
    EXPECT_EQ(adapterOf(c.path()), QString());
    // A link that leads nowhere gives no identity, even when asked for by its own path.
    EXPECT_EQ(adapterOf(QDir(folder()).filePath("usb-Gone")), QString());
    EXPECT_EQ(adapterOf("ttyNIVRECnone"), QString());

    EXPECT_EQ(deviceOf("usb-A"), a.path());
    EXPECT_EQ(deviceOf("usb-Gone"), QString());
    EXPECT_EQ(deviceOf("usb-Missing"), QString());
    EXPECT_EQ(deviceOf(QString()), QString());

    EXPECT_TRUE(isAdapter(a.path(), "usb-A"));
    EXPECT_TRUE(isAdapter(QDir(folder()).filePath("usb-A"), "usb-A"));
    EXPECT_FALSE(isAdapter(b.path(), "usb-A"));
    // No identity matches nothing: the device has none and none is asked for, yet the answer is
    // false.
    EXPECT_FALSE(isAdapter(c.path(), QString()));
}

TEST_F(ByIdFolder, TheEnvironmentNamesTheFolderWhenNoneIsSet) {
    // SetUp has set a folder, which would hide the environment variable.
    setAdapterFolder(QString());
    // A null result means the variable was not set, which differs from set but empty. The checks
    // below are EXPECTs, so the restoring lines at the end are reached even when one fails.
    const QByteArray old = qgetenv("NIVREC_SERIAL_BY_ID");
    qunsetenv("NIVREC_SERIAL_BY_ID");
    EXPECT_EQ(adapterFolder(), "/dev/serial/by-id");
    qputenv("NIVREC_SERIAL_BY_ID", folder().toLocal8Bit());
    EXPECT_EQ(adapterOf(a.path()), "usb-A");
    if (old.isNull())
        qunsetenv("NIVREC_SERIAL_BY_ID");
    else
        qputenv("NIVREC_SERIAL_BY_ID", old);
}

// Port and newPort may hold the placeholders of expand. In these cases newPort is filled for Moved
// alone, and other, the identity found on the old port, for Taken alone.
struct PlaceCase {
    const char* name;
    const char* port;
    const char* adapter;
    AdapterPlace::Kind kind;
    const char* newPort;
    const char* other;
};
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class FindAdapter : public ByIdFolder, public testing::WithParamInterface<PlaceCase> {};

TEST_P(FindAdapter, SaysWhereTheAdapterIsNow) {
    const PlaceCase& row = GetParam();
    const AdapterPlace place = findAdapter(expand(row.port), row.adapter);
    EXPECT_EQ(place.kind, row.kind);
    EXPECT_EQ(place.port, expand(row.newPort));
    EXPECT_EQ(place.other, row.other);
}

using K = AdapterPlace::Kind;

// Taken and Absent differ in what holds the old name: "{b}" has the identity usb-B, so the name is
// taken, while "{c}" exists without an identity and counts as absent. A moved adapter is given in
// the style of the old port, a bare "null" for a bare name and a full path for a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindAdapter,
    testing::Values(PlaceCase{"NoIdentityOpensAsNamed", "{c}", "", K::Same, "", ""},
                    PlaceCase{"StillOnItsPort", "{a}", "usb-A", K::Same, "", ""},
                    PlaceCase{"ByIdPathIsAlwaysItsOwn", "{by-id}/usb-A", "usb-A", K::Same, "", ""},
                    PlaceCase{"BackUnderAnotherName", "{c}", "usb-A", K::Moved, "{a}", ""},
                    PlaceCase{"ABareNameStaysBare", "ttyNIVREC9", "usb-Null", K::Moved, "null", ""},
                    PlaceCase{"ItsNameTakenByAnother", "{b}", "usb-Gone", K::Taken, "", "usb-B"},
                    PlaceCase{"AwayAndNameFree", "ttyNIVREC9", "usb-Gone", K::Absent, "", ""},
                    PlaceCase{"AwayAndNameWithoutIdentity", "{c}", "usb-Gone", K::Absent, "", ""}),
    [](const testing::TestParamInfo<PlaceCase>& p) { return std::string(p.param.name); });

} // namespace
