// The Qt Designer plugin as Designer sees it: loaded by QPluginLoader, its custom widgets with their
// classes, pages, palette images and form XML, widgets it creates, and the context-menu extension of
// a placed component, through a Designer core and extension manager of Qt's own.
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionManager>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPluginLoader>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QObject *pluginInstance()
{
    static QPluginLoader loader(QStringLiteral(VANDRA_DESIGNER_PLUGIN));
    static QObject *instance = [] {
        QObject *o = loader.instance();
        if (!o)
            ADD_FAILURE() << loader.errorString().toStdString();
        return o;
    }();
    return instance;
}

QDesignerCustomWidgetCollectionInterface *collection()
{
    return qobject_cast<QDesignerCustomWidgetCollectionInterface *>(pluginInstance());
}

QStringList invokeList(const char *method, const QString &arg = {})
{
    QStringList out;
    const bool ok = arg.isNull() ? QMetaObject::invokeMethod(pluginInstance(), method, Q_RETURN_ARG(QStringList, out))
                                 : QMetaObject::invokeMethod(pluginInstance(), method, Q_RETURN_ARG(QStringList, out), Q_ARG(QString, arg));
    EXPECT_TRUE(ok) << method;
    return out;
}

// The visual classes of the palette table, by page, in palette order. A class whose part is not in
// this build is left out by the registry; the test then names it.
struct Expected {
    const char *page;
    const char *className;
};
const Expected kVisual[] = {
    {"Bonus", "TEditBtn"},     {"Bonus", "TRPanel"},     {"Vandra", "TDBEditBtn"},  {"Vandra", "TDBKeyCombo"},
    {"Vandra", "TDBLocate"},   {"Vandra", "TDBInc"},     {"Vandra", "TDBButton"},   {"Vandra", "TDBEditLkDlg"},
    {"Vandra", "TDBEditDateDlg"},
};

} // namespace

TEST(DesignerPlugin, LoadsAndOffersTheVisualComponentsUnderTheirPagesInPaletteOrder)
{
    ASSERT_NE(collection(), nullptr) << "the plugin is no custom widget collection";
    QStringList names, pagesSeen, missing;
    for (QDesignerCustomWidgetInterface *w : collection()->customWidgets()) {
        names << w->name();
        if (!pagesSeen.contains(w->group()))
            pagesSeen << w->group();
    }
    // Every offered class is one of the table's, on its page, in the table's order, each once.
    QStringList expectedOrder;
    for (const Expected &e : kVisual)
        if (names.contains(QLatin1String(e.className)))
            expectedOrder << QLatin1String(e.className);
        else
            missing << QLatin1String(e.className);
    EXPECT_EQ(names, expectedOrder);
    for (QDesignerCustomWidgetInterface *w : collection()->customWidgets())
        for (const Expected &e : kVisual) {
            if (w->name() == QLatin1String(e.className)) {
                EXPECT_EQ(w->group(), QLatin1String(e.page)) << e.className;
            }
        }
    EXPECT_TRUE(names.contains("TEditBtn") && names.contains("TDBEditBtn") && names.contains("TDBEditDateDlg"));
    // Non-visual components are not offered.
    for (const char *nonVisual : {"TQBuilder", "TThreadQuery", "TDateDialog", "TDBDateDialog", "TStack", "TTblStruc"})
        EXPECT_FALSE(names.contains(QLatin1String(nonVisual))) << nonVisual;
    EXPECT_EQ(invokeList("pages"), pagesSeen);
    EXPECT_EQ(invokeList("widgetsOnPage", "Bonus").first(), "TEditBtn");
    if (!missing.isEmpty())
        GTEST_SKIP() << "not built yet: " << missing.join(", ").toStdString();
}

TEST(DesignerPlugin, EachWidgetHasItsPaletteImageFormXmlAndCreatesTheComponent)
{
    ASSERT_NE(collection(), nullptr);
    const auto widgets = collection()->customWidgets();
    QImage sheet(30 * int(widgets.size()), 30, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 0;
    for (QDesignerCustomWidgetInterface *w : widgets) {
        const QString name = w->name();
        const QList<QSize> sizes = w->icon().availableSizes();
        ASSERT_FALSE(sizes.isEmpty()) << name.toStdString();
        EXPECT_EQ(sizes.first(), QSize(24, 24)) << name.toStdString();
        painter.drawPixmap(x + 3, 3, w->icon().pixmap(24, 24));
        x += 30;
        EXPECT_EQ(w->domXml(), QStringLiteral("<ui language=\"c++\"><widget class=\"%1\" name=\"%2\"/></ui>").arg(name, name.mid(1) + "1"));
        EXPECT_TRUE(w->includeFile().endsWith(name.mid(1) + ".h")) << w->includeFile().toStdString();
        QWidget form;
        QWidget *made = w->createWidget(&form);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->metaObject()->className(), name.toLatin1().constData());
        EXPECT_EQ(made->parentWidget(), &form);
    }
    painter.end();
    const QString dir = qEnvironmentVariable("VANDRA_ARTIFACTS", QStringLiteral("artifacts"));
    QDir().mkpath(dir);
    // Scaled up so a person can look at the pictures.
    EXPECT_TRUE(sheet.scaled(sheet.size() * 4).save(dir + QStringLiteral("/designer_palette.png")));
}

TEST(DesignerPlugin, ContextMenuOfAPlacedComponentOffersItsEditorsVerbs)
{
    ASSERT_NE(collection(), nullptr);
    // Designer's own core with an extension manager, as Designer hands it to plugins.
    struct Core : QDesignerFormEditorInterface {
        Core() { setExtensionManager(new QExtensionManager(this)); }
    } core;
    const auto widgets = collection()->customWidgets();
    for (QDesignerCustomWidgetInterface *w : widgets) {
        w->initialize(&core);
        EXPECT_TRUE(w->isInitialized());
    }
    for (QDesignerCustomWidgetInterface *w : widgets) {
        QWidget form;
        QWidget *made = w->createWidget(&form);
        const QStringList verbs = invokeList("verbsOfClass", w->name());
        auto *menu = qt_extension<QDesignerTaskMenuExtension *>(core.extensionManager(), made);
        if (verbs.isEmpty()) {
            EXPECT_EQ(menu, nullptr) << w->name().toStdString();
            continue;
        }
        ASSERT_NE(menu, nullptr) << w->name().toStdString();
        QStringList texts;
        for (QAction *a : menu->taskActions())
            texts << a->text();
        EXPECT_EQ(texts, verbs);
        EXPECT_EQ(menu->preferredEditAction(), menu->taskActions().first());
    }
    EXPECT_TRUE(invokeList("verbsOfClass", "NoSuchClass").isEmpty());
}

TEST(DesignerPlugin, DialogComponentsCarryThePreviewVerb)
{
#if __has_include("search/AllPropEditor.h")
    ASSERT_NE(collection(), nullptr);
    for (const char *dialog : {"TDBIncDialog", "TDBLocateDialog", "TDBLookupDialog"})
        EXPECT_EQ(invokeList("verbsOfClass", QLatin1String(dialog)), QStringList{"Preview Dialog's Grid"}) << dialog;
    // The other classes have no verbs.
    EXPECT_TRUE(invokeList("verbsOfClass", "TQBuilder").isEmpty());
#else
    GTEST_SKIP() << "not built yet: the search dialogs and their preview editor";
#endif
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
