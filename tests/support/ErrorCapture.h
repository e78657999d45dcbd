// Captures what the application's error box would show while in scope:
//   test::ErrorCapture errors;  ... click ...;  EXPECT_EQ(errors.messages(), QStringList{"..."});
#pragma once

#include "platform/core/Application.h"

#include <QStringList>

namespace vandra::test {

class ErrorCapture
{
public:
    ErrorCapture()
    {
        m_previous = Application::setErrorHandler([this](const QString &m) { m_messages << m; });
    }
    ~ErrorCapture() { Application::setErrorHandler(std::move(m_previous)); }
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;

    const QStringList &messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

private:
    QStringList m_messages;
    Application::ErrorHandler m_previous;
};

} // namespace vandra::test
