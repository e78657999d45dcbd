#include "support/Render.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace vandra::test {

QString artifactsFolder()
{
    QString dir = qEnvironmentVariable("VANDRA_ARTIFACTS");
    if (dir.isEmpty())
        dir = QStringLiteral(VANDRA_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir;
}

QString renderToPng(QWidget *widget, const QString &name)
{
    const bool wasVisible = widget->isVisible();
    if (!wasVisible) {
        widget->show();
        QApplication::processEvents();
    }
    const QPixmap pixmap = widget->grab();
    if (!wasVisible)
        widget->hide();
    const QString file = QDir(artifactsFolder()).filePath(name + QStringLiteral(".png"));
    if (!pixmap.save(file, "PNG"))
        ADD_FAILURE() << "cannot write " << file.toStdString();
    return file;
}

} // namespace vandra::test
