// Arbitrary settings files through the INI reader and the settings loader.
//
// Checks: loading never fails and always leaves settings the port can take; a document
// written back and read again gives the same values.

#include "ComSettings.h"
#include "IniFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TComSettings s;
    LoadComSettingsFromText(s, text);
    Check(s.BaudRate > 0);
    Check(s.DataBits >= 5 && s.DataBits <= 8);
    Check(static_cast<int>(s.StopBits) >= 0 && static_cast<int>(s.StopBits) <= 2);
    Check(static_cast<int>(s.Parity) >= 0 && static_cast<int>(s.Parity) <= 4);

    IniFile ini = IniFile::Parse(text);
    ini.SetValue(QStringLiteral("ComPort1"), QStringLiteral("Port"), QStringLiteral("COM7"));
    const IniFile again = IniFile::Parse(ini.Text());
    Check(again.Value(QStringLiteral("comport1"), QStringLiteral("PORT")).value_or(QString()) ==
          QStringLiteral("COM7"));
    for (const char* key : {"BaudRate", "Parity", "StopBits", "DataBits", "FlowControl"})
        Check(again.Value(QStringLiteral("ComPort1"), QLatin1String(key)) ==
              ini.Value(QStringLiteral("ComPort1"), QLatin1String(key)));
    return 0;
}
