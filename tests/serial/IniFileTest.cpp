#include "IniFile.h"

#include "../support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

TEST(IniFile, LooksUpWithoutRegardToCase) {
    const IniFile ini = IniFile::Parse("; comment\n[comport1]\n  PORT = COM3 \nbaudrate=2400\r\n"
                                       "[Other]\nPort=COM9\n");
    EXPECT_EQ(ini.Value("ComPort1", "Port").value_or("-"), "COM3");
    EXPECT_EQ(ini.Value("COMPORT1", "BaudRate").value_or("-"), "2400");
    EXPECT_EQ(ini.Value("other", "port").value_or("-"), "COM9");
    EXPECT_FALSE(ini.Value("ComPort1", "Parity").has_value());
    EXPECT_FALSE(ini.Value("Missing", "Port").has_value());
}

TEST(IniFile, KeysOutsideTheSectionAndJunkAreNotTaken) {
    const QByteArray junk = "Port=COM7\n\x01\x02\xff\xfe=\n" + QByteArray(100000, 'x') +
                            "\n[ComPort1\nnot a key\n=value\n[ComPort1]\nParity=Odd";
    const IniFile ini = IniFile::Parse(junk);
    EXPECT_FALSE(ini.Value("ComPort1", "Port").has_value());
    EXPECT_EQ(ini.Value("ComPort1", "Parity").value_or("-"), "Odd");
    EXPECT_EQ(ini.Text(), QByteArray(junk).replace("\n", "\r\n") + "\r\n");
}

TEST(IniFile, SetValueUpdatesInPlaceAndAddsInOrder) {
    IniFile ini =
        IniFile::Parse("[A]\nx=1\n; keep me\n\n[ComPort1]\nport=COM1\nExtra=1\n\n[B]\ny=2\n");
    ini.SetValue("ComPort1", "Port", "COM4");
    ini.SetValue("ComPort1", "BaudRate", "2400");
    ini.SetValue("ComPort1", "Parity", "None");
    ini.SetValue("New", "k", "v");
    EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\n; keep me\r\n\r\n[ComPort1]\r\nPort=COM4\r\nExtra=1\r\n"
                          "BaudRate=2400\r\nParity=None\r\n\r\n[B]\r\ny=2\r\n\r\n[New]\r\nk=v\r\n");
}

TEST(IniFile, AnEmptyDocumentGetsTheSection) {
    IniFile ini = IniFile::Parse("");
    ini.SetValue("ComPort1", "Port", "COM1");
    ini.SetValue("ComPort1", "BaudRate", "9600");
    EXPECT_EQ(ini.Text(), "[ComPort1]\r\nPort=COM1\r\nBaudRate=9600\r\n");
}

} // namespace
