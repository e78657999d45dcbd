// The demo's main window: one tab per subsystem.
#pragma once

#include <QMainWindow>

class QTabWidget;

namespace demo {

class DemoWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit DemoWindow(QWidget *parent = nullptr);
    QTabWidget *pages() const { return m_pages; }

private:
    QTabWidget *m_pages;
};

} // namespace demo
