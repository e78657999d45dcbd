// A private X server for one test: Xvfb chooses a free display number itself (-displayfd) and says
// which when it is ready; DISPLAY points at it while the object lives. ok() is false where no Xvfb
// binary exists, so the caller can skip with that reason.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace vandra::test {

class PrivateXServer
{
public:
    PrivateXServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        m_process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("640x480x24")});
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(20000))
            out += m_process.readAllStandardOutput();
        if (out.trimmed().isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        m_oldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", m_display.toLatin1());
    }
    ~PrivateXServer()
    {
        if (!m_display.isEmpty()) {
            if (m_oldDisplay.isEmpty())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", m_oldDisplay);
        }
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool ok() const { return !m_display.isEmpty(); }
    bool binaryExists() const { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
    QByteArray m_oldDisplay;
};

} // namespace vandra::test
