#pragma once

// Sets an environment variable for the life of the object, then puts back what was there.

#include <QByteArray>
#include <QtGlobal>

class EnvironmentScope {
  public:
    EnvironmentScope(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvironmentScope() {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

  private:
    const char* m_name;
    QByteArray m_old;
    bool m_wasSet;
};
