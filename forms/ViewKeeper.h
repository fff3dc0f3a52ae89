#pragma once

#include <QObject>
#include <QString>

class RecordsPane;

// How the user left a kind of window: View Extra, Arrival Times, the plot and its lanes' fixed
// ranges, the statistics, the filter and the find text, the window's size and place and where
// its docks are. Kept in a group of a settings file (INI) and given back to the next window
// that keeps its view there: the list options at once as they change, the rest when the window
// is closed. A group that holds nothing leaves the window as it was built.
class ViewKeeper : public QObject {
    Q_OBJECT
  public:
    // Restores what group of settingsFile holds into pane and its window now, and from then on
    // keeps what the user changes. Call before the window is shown.
    ViewKeeper(RecordsPane& pane, QString settingsFile, QString group);

    void save() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void restore();
    QString key(const char* name) const { return m_group + QLatin1Char('/') + QLatin1String(name); }

    RecordsPane& m_pane;
    QString m_settingsFile;
    QString m_group;
};
