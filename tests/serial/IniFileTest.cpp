/*
 * Checks parsing, lookup and editing of an INI document, whose text() writes every line with a
 * CRLF ending.
 */
#include "serial/IniFile.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {

TEST(IniFile, LooksUpWithoutRegardToCase) {
    const IniFile ini = IniFile::parse("; comment\n[comport1]\n  PORT = COM3 \nbaudrate=2400\r\n"
                                       "[Other]\nPort=COM9\n");
    // The spaces around the key and the value are dropped.
    EXPECT_EQ(ini.value("ComPort1", "Port").value_or("-"), "COM3");
    EXPECT_EQ(ini.value("COMPORT1", "BaudRate").value_or("-"), "2400");
    EXPECT_EQ(ini.value("other", "port").value_or("-"), "COM9");
    EXPECT_FALSE(ini.value("ComPort1", "Parity").has_value());
    EXPECT_FALSE(ini.value("Missing", "Port").has_value());
}

TEST(IniFile, KeysOutsideTheSectionAndJunkAreNotTaken) {
    // Port stands before any section, and "[ComPort1" without its bracket opens none. Parity on
    // the last line counts although no line break follows.
    const QByteArray junk = "Port=COM7\n\x01\x02\xff\xfe=\n" + QByteArray(100000, 'x') +
                            "\n[ComPort1\nnot a key\n=value\n[ComPort1]\nParity=Odd";
    const IniFile ini = IniFile::parse(junk);
    EXPECT_FALSE(ini.value("ComPort1", "Port").has_value());
    EXPECT_EQ(ini.value("ComPort1", "Parity").value_or("-"), "Odd");
    // Lines that mean nothing are still kept byte for byte.
    EXPECT_EQ(ini.text(), QByteArray(junk).replace("\n", "\r\n") + "\r\n");
}

TEST(IniFile, SetValueUpdatesInPlaceAndAddsInOrder) {
    IniFile ini =
        IniFile::parse("[A]\nx=1\n; keep me\n\n[ComPort1]\nport=COM1\nExtra=1\n\n[B]\ny=2\n");
    // The existing line stays in place but takes the caller's spelling of the key.
    ini.setValue("ComPort1", "Port", "COM4");
    // New keys go after the section's last key, ahead of the blank line before [B]; a new section
    // goes to the end.
    ini.setValue("ComPort1", "BaudRate", "2400");
    ini.setValue("ComPort1", "Parity", "None");
    ini.setValue("New", "k", "v");
    EXPECT_EQ(ini.text(), "[A]\r\nx=1\r\n; keep me\r\n\r\n[ComPort1]\r\nPort=COM4\r\nExtra=1\r\n"
                          "BaudRate=2400\r\nParity=None\r\n\r\n[B]\r\ny=2\r\n\r\n[New]\r\nk=v\r\n");
}

TEST(IniFile, AnEmptyDocumentGetsTheSection) {
    IniFile ini = IniFile::parse("");
    ini.setValue("ComPort1", "Port", "COM1");
    ini.setValue("ComPort1", "BaudRate", "9600");
    EXPECT_EQ(ini.text(), "[ComPort1]\r\nPort=COM1\r\nBaudRate=9600\r\n");
}

} // namespace
