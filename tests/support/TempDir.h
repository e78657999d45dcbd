// A temporary folder removed at the end of the test, with helpers to name files in it.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vandra::test {

class TempDir
{
public:
    TempDir() { EXPECT_TRUE(m_dir.isValid()) << "cannot create a temporary folder"; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private:
    QTemporaryDir m_dir;
};

} // namespace vandra::test
