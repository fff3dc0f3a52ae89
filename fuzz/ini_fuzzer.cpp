// Arbitrary settings files through the INI reader and the settings loader.
//
// Checks: loading never fails and always leaves settings the port can take; a document
// written back and read again gives the same values.

#include "serial/IniFile.h"
#include "serial/PortSettings.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PortSettings s;
    loadPortSettingsFromText(s, text);
    check(s.baudRate > 0);
    check(s.dataBits >= 5 && s.dataBits <= 8);
    check(static_cast<int>(s.stopBits) >= 0 && static_cast<int>(s.stopBits) <= 2);
    check(static_cast<int>(s.parity) >= 0 && static_cast<int>(s.parity) <= 4);

    IniFile ini = IniFile::parse(text);
    ini.setValue(QStringLiteral("ComPort1"), QStringLiteral("Port"), QStringLiteral("COM7"));
    const IniFile again = IniFile::parse(ini.text());
    check(again.value(QStringLiteral("comport1"), QStringLiteral("PORT")).value_or(QString()) ==
          QStringLiteral("COM7"));
    for (const char* key : {"BaudRate", "Parity", "StopBits", "DataBits", "FlowControl"})
        check(again.value(QStringLiteral("ComPort1"), QLatin1String(key)) ==
              ini.value(QStringLiteral("ComPort1"), QLatin1String(key)));
    return 0;
}
