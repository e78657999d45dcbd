// Writes a picture of a widget to <build>/artifacts/<name>.png (the folder named by the environment
// variable VANDRA_ARTIFACTS, when set), so a person can look at each dialog the tests show.
#pragma once

#include <QString>

class QWidget;

namespace vandra::test {

QString artifactsFolder();
// Returns the file written; fails the running test when the picture cannot be written.
QString renderToPng(QWidget *widget, const QString &name);

} // namespace vandra::test
