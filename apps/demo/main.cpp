// Vandra demo application (skeleton; pages are filled in as the subsystems land).
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Vandra demo"));
    w.show();
    return app.exec();
}
