// Under a German or Chinese locale Qt's own dialogs speak the user's language (Qt's installed
// translations); under English, or a language without any, nothing is loaded.

#include "forms/Translations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

struct LocaleCase {
    const char* name;
    const char* locale;
    const char* cancel; // the Cancel button's text
    bool loads;
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.name;
}

class QtTranslations : public testing::TestWithParam<LocaleCase> {
  protected:
    ~QtTranslations() override { // the next test's texts are English again
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
};

TEST_P(QtTranslations, GiveQtsButtonsTheLocalesWords) {
    const LocaleCase& c = GetParam();
    const QStringList loaded = installTranslations(*qApp, QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(!loaded.isEmpty(), c.loads) << loaded.join(' ').toStdString();
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));
}

INSTANTIATE_TEST_SUITE_P(Locales, QtTranslations,
                         testing::Values(LocaleCase{"German", "de_DE", "Abbrechen", true},
                                         LocaleCase{"SimplifiedChinese", "zh_CN", "取消", true},
                                         LocaleCase{"English", "en_GB", "Cancel", false},
                                         LocaleCase{"NoneInstalled", "kl_GL", "Cancel", false}),
                         [](const testing::TestParamInfo<LocaleCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
