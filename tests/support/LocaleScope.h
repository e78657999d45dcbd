// Runs a piece of a test with another default locale (number and date forms), and restores the one
// before when it ends.
#pragma once

#include <QLocale>

namespace vandra::test {

class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale) : m_previous(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

private:
    QLocale m_previous;
};

} // namespace vandra::test
