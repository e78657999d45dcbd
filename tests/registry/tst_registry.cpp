// The package's registrations checked against its three tables (palette pages, property editors,
// component editors), in the order they are made; the editors a design tool finds for real
// components; the units' own registration procedures; the palette images and the package's start-up
// and shut-down with a localized resource file.
#include "RegistryTables.h"

#include "support/Render.h"
#include "support/TempDir.h"

#include "platform/core/Package.h"
#include "platform/design/DesignRegistry.h"
#include "registry/UnitRegister.h"
#include "registry/VandraPackage.h"
#include "registry/ZoltReg.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace regtest;

namespace {

// Collects the rows left out so that a test first checks everything that is built and skips only
// at its end. A skip that late does not hide earlier failures: GoogleTest still reports such a
// test as failed.
struct Missing {
    QStringList rows;
    void add(const QString &row) { rows << row; }
    QString text() const { return QStringLiteral("not built yet, so not registered: ") + rows.join(QStringLiteral(", ")); }
};

// Turns a recorded call into one line of text, so that whole lists can be compared and a mismatch
// is readable, for example "QString TQBuilder.Tables -> TQBTablesProperty" with TStringList as its
// type in the real row. A null class gives "(any)", which no table row produces, so such a
// registration makes the comparison fail.
QString describe(const TDesignRegistry::PropertyEditorCall &c)
{
    return QStringLiteral("%1 %2.%3 -> %4")
        .arg(c.PropertyType, c.ComponentClass ? QLatin1String(c.ComponentClass->className()) : QLatin1String("(any)"),
             QLatin1String(c.PropertyName), c.EditorClass);
}

// Must give exactly the format of the overload for recorded calls; the order test compares the two
// texts directly.
QString describe(const PropertyEditorRow &r)
{
    return QStringLiteral("%1 %2.%3 -> %4").arg(QLatin1String(r.propertyType), QLatin1String(r.componentClass),
                                                QLatin1String(r.property), QLatin1String(r.editorClass));
}

QStringList classNames(const QList<TComponentClass> &classes)
{
    QStringList out;
    for (const TComponentClass &c : classes)
        out << c.Name;
    return out;
}

// Returns the expected class names in table order and, as a side effect, adds the others to
// missing. Taking the array by reference keeps its length known to the loop. Several tables can
// share one missing list: without the key chooser it gets both TDBKeyCombo on "Vandra" and
// TDBKeyCombo on "Custom".
template <size_t N>
QStringList builtClasses(const PaletteRow (&rows)[N], Missing &missing)
{
    QStringList out;
    for (const PaletteRow &r : rows) {
        if (r.built)
            out << QLatin1String(r.className);
        else
            missing.add(QStringLiteral("%1 on \"%2\"").arg(QLatin1String(r.className), QLatin1String(r.page)));
    }
    return out;
}

} // namespace

TEST(Registrations, ZoltRegMakesThePagesAndEditorsInTheOrderOfTheTables)
{
    // Must come before the registration: the exact counts and lists below hold only if the
    // registry contains nothing but the calls made in this test.
    TDesignRegistryScope scope;
    ZoltReg::Register();
    const TDesignRegistry &reg = vandra::design::designRegistry();
    Missing missing;

    // Two page calls, "Bonus" then "Vandra", each with its classes in table order.
    ASSERT_EQ(reg.ComponentsCalls().size(), 2);
    EXPECT_EQ(reg.ComponentsCalls()[0].Page, "Bonus");
    EXPECT_EQ(classNames(reg.ComponentsCalls()[0].Classes), builtClasses(kBonus, missing));
    EXPECT_EQ(reg.ComponentsCalls()[1].Page, "Vandra");
    EXPECT_EQ(classNames(reg.ComponentsCalls()[1].Classes), builtClasses(kVandra, missing));

    // The calls in order: the two pages, property editors 1 to 15, the component editors, 16 to 18.
    using K = TDesignRegistry::Kind;
    // Records only the kind of each call, in order, which shows how the kinds are interleaved; the
    // separate lists check what each call contains. With everything built it grows to 2 + 15 + 3 +
    // 3 = 23 entries.
    QList<K> expectedKinds{K::Components, K::Components};
    QStringList expectedEditors;
    // Both bounds are inclusive. A built row goes into both expected lists at once, which keeps
    // them in step; any other row goes only into missing.
    auto addEditors = [&](int from, int to) {
        for (const PropertyEditorRow &r : kPropertyEditors)
            if (r.number >= from && r.number <= to) {
                if (r.built) {
                    expectedKinds << K::PropertyEditor;
                    expectedEditors << describe(r);
                } else {
                    missing.add(QStringLiteral("property editor %1 (%2)").arg(r.number).arg(describe(r)));
                }
            }
    };
    addEditors(1, 15);
    QStringList expectedComponentEditors;
    for (const ComponentEditorRow &r : kComponentEditors) {
        const QString d = QStringLiteral("%1 -> %2").arg(QLatin1String(r.componentClass), QLatin1String(r.editorClass));
        if (r.built) {
            expectedKinds << K::ComponentEditor;
            expectedComponentEditors << d;
        } else {
            missing.add(QStringLiteral("component editor ") + d);
        }
    }
    // Has to run after the component editor loop so that these three entries land behind it in
    // expectedKinds. In expectedEditors they simply follow row 15.
    addEditors(16, 18);

    QList<K> kinds;
    for (const TDesignRegistry::Call &c : reg.Calls())
        kinds << c.kind;
    EXPECT_EQ(kinds, expectedKinds);
    QStringList editors;
    for (const auto &c : reg.PropertyEditorCalls())
        editors << describe(c);
    EXPECT_EQ(editors, expectedEditors);
    QStringList componentEditors;
    for (const auto &c : reg.ComponentEditorCalls())
        componentEditors << QStringLiteral("%1 -> %2").arg(QLatin1String(c.ComponentClass->className()), c.EditorClass);
    EXPECT_EQ(componentEditors, expectedComponentEditors);

    if (!missing.rows.isEmpty())
        GTEST_SKIP() << missing.text().toStdString();
}

TEST(Registrations, OnlyTheKeyChooserAndTheDateEditButtonUnitsRegisterAnythingOfTheirOwn)
{
    // Pairs each procedure with its unit's name, since a function pointer alone would not tell
    // which unit failed.
    const struct {
        const char *unit;
        void (*proc)();
    } noOps[] = {
        {"DateDialog", DateDialog::Register}, {"DBDlg", DBDlg::Register}, {"DBDateDialog", DBDateDialog::Register},
        {"DBEditBtn", DBEditBtn::Register},   {"DBStatus", DBStatus::Register}, {"EditBtn", EditBtn::Register},
        {"FindWin", FindWin::Register},       {"QBuilder", QBuilder::Register}, {"TblStruc", TblStruc::Register},
        {"DBSearch", DBSearch::Register},     {"DBLocate", DBLocate::Register}, {"DBInc", DBInc::Register},
        {"DBIncDialog", DBIncDialog::Register}, {"DBLocateDialog", DBLocateDialog::Register},
        {"DBLookupDialog", DBLookupDialog::Register}, {"DBEditLctDlg", DBEditLctDlg::Register},
        {"DBEditLkDlg", DBEditLkDlg::Register}, {"DBButton", DBButton::Register}, {"DMVandra", DMVandra::Register},
        {"RPanel", RPanel::Register},         {"Stack", Stack::Register},
    };
    for (const auto &u : noOps) {
        // A new scope for every unit, so that a call made by one is not also reported against the
        // units after it.
        TDesignRegistryScope scope;
        u.proc();
        EXPECT_TRUE(vandra::design::designRegistry().Calls().isEmpty()) << u.unit;
    }
    TDesignRegistryScope scope;
    DBEditDateDlg::Register();
    // Stops the test unless there is exactly one call, because the next lines index the first
    // entry.
    ASSERT_EQ(vandra::design::designRegistry().Calls().size(), 1);
    EXPECT_EQ(vandra::design::designRegistry().ComponentsCalls()[0].Page, "Vandra");
    EXPECT_EQ(classNames(vandra::design::designRegistry().ComponentsCalls()[0].Classes), QStringList{"TDBEditDateDlg"});
}

TEST(Registrations, InstallingThePackageGivesThePalettePagesAndTheSecondRegistrations)
{
    TDesignRegistryScope scope;
    vandra::registry::RegisterPackage();
    const TDesignRegistry &reg = vandra::design::designRegistry();
    Missing missing;
    const QStringList bonus = builtClasses(kBonus, missing);
    // The list has the same name as the namespace. Lookup in front of :: ignores variables, so
    // qualified names such as vandra::design would still resolve after this line.
    const QStringList vandra = builtClasses(kVandra, missing);
    const QStringList units = builtClasses(kUnitCalls, missing);

    // The units' calls come after ZoltReg's, one class each.
    QList<QPair<QString, QStringList>> calls;
    // Pairs each page with its classes, so that one comparison covers the number of calls, their
    // order and their content.
    for (const auto &c : reg.ComponentsCalls())
        calls.append({c.Page, classNames(c.Classes)});
    // With everything built there are four calls: the two full pages, then TDBKeyCombo on "Custom"
    // and TDBEditDateDlg on "Vandra".
    QList<QPair<QString, QStringList>> expected{{"Bonus", bonus}, {"Vandra", vandra}};
    for (const PaletteRow &r : kUnitCalls)
        if (r.built)
            expected.append({QLatin1String(r.page), QStringList{QLatin1String(r.className)}});
    EXPECT_EQ(calls, expected);

    // The palette: "Bonus" exactly its five (when built), the product page from TQBuilder, TThreadQuery
    // to TDMVandra, each class once.
    EXPECT_EQ(classNames(reg.PageClasses("Bonus")), bonus);
    // TDBEditDateDlg has been registered twice on this page by now. The page must still list it
    // once, at the place its first registration gave it.
    EXPECT_EQ(classNames(reg.PageClasses("Vandra")), vandra);
    // The expected order is that of first use. "Custom" comes last and exists only with the key
    // chooser, the one class the tables put there.
    QStringList pages{"Bonus", "Vandra"};
    if (kKeyCombo)
        pages << "Custom";
    EXPECT_EQ(reg.Pages(), pages);

    // Complete components that the designer does not offer.
    for (const char *hidden : {"TDBSearch", "TDBEditLctDlg", "TDBDlg", "TDBCustomEditBtn", "TQAlias", "TSelectFileForm"})
        EXPECT_EQ(reg.FindClass(QLatin1String(hidden)), nullptr) << hidden;

    if (!missing.rows.isEmpty())
        GTEST_SKIP() << missing.text().toStdString();
}

TEST(Registrations, EveryRegisteredEditorIsFoundForItsPropertyOnARealComponent)
{
    TDesignRegistryScope scope;
    vandra::registry::RegisterPackage();
    const TDesignRegistry &reg = vandra::design::designRegistry();
    QWidget form;   // widget components need a form
    Missing missing;
    for (const PropertyEditorRow &r : kPropertyEditors) {
        // Has to come before the class lookup, whose ASSERT would end the test at the first class
        // that is not built.
        if (!r.built) {
            missing.add(QStringLiteral("property editor %1").arg(r.number));
            continue;
        }
        const TComponentClass *k = reg.FindClass(QLatin1String(r.componentClass));
        ASSERT_NE(k, nullptr) << r.componentClass;
        QObject *c = k->Factory(&form);
        // The lookup and the creation are checked separately: first the editor name recorded with
        // the registration, then the class of the object actually made.
        const auto *call = reg.FindPropertyEditor(c, r.property);
        ASSERT_NE(call, nullptr) << describe(r).toStdString();
        EXPECT_EQ(call->EditorClass, QLatin1String(r.editorClass)) << describe(r).toStdString();
        auto e = reg.CreatePropertyEditor(nullptr, {c}, r.property);
        // className returns a C string, so the contents are compared; a plain EXPECT_EQ would
        // compare two addresses.
        EXPECT_STREQ(e->metaObject()->className(), r.editorClass);
    }
    // SQL, declared as text, has the plain string editing, not the SQL list's editor.
    QObject *qb = reg.FindClass("TQBuilder")->Factory(&form);
    // A null result is the expected answer here and not an error. Creating an editor for the same
    // property still works and falls back to the general string editor, as the next check shows.
    EXPECT_EQ(reg.FindPropertyEditor(qb, "SQL"), nullptr);
    EXPECT_STREQ(reg.CreatePropertyEditor(nullptr, {qb}, "SQL")->metaObject()->className(), "TStringProperty");
    for (const ComponentEditorRow &r : kComponentEditors) {
        if (!r.built)
            continue;
        QObject *c = reg.FindClass(QLatin1String(r.componentClass))->Factory(&form);
        auto e = reg.CreateComponentEditor(c, nullptr);
        EXPECT_STREQ(e->metaObject()->className(), r.editorClass);
    }
    if (!missing.rows.isEmpty())
        GTEST_SKIP() << missing.text().toStdString();
}

// ---- palette images and the package's start-up ------------------------------------------------

TEST(PaletteImages, OneImageOf24By24PerRegisteredClassWithItsColours)
{
    for (const ImageRow &r : kImages) {
        const QString path = vandra::registry::paletteImagePath(QLatin1String(r.className));
        EXPECT_EQ(path, QStringLiteral(":/vandra/palette/%1.png").arg(QLatin1String(r.className).toString().toUpper()));
        const QImage img = vandra::registry::paletteImage(QLatin1String(r.className));
        // Ends the test on a missing image, as the size, format and colours of a null image would
        // only add misleading failures.
        ASSERT_FALSE(img.isNull()) << r.className;
        EXPECT_EQ(img.size(), QSize(24, 24)) << r.className;
        // The colour count below depends on this: QImage reports 0 colours for formats without a
        // colour table.
        EXPECT_EQ(img.format(), QImage::Format_Indexed8) << r.className;
        EXPECT_EQ(img.colorCount(), r.colours) << r.className;
    }
    // All of them side by side, four times their size, for a person to look at.
    QImage sheet(int(std::size(kImages)) * 28 * 4, 28 * 4, QImage::Format_RGB32);
    // A new QImage has undefined contents, so the background must be painted before the images are
    // drawn.
    sheet.fill(Qt::lightGray);
    QPainter painter(&sheet);
    // From here on coordinates are in unscaled pixels. Each cell is 28 wide, a 24-pixel image with
    // a margin of 2 on each side, so the images start at x = 2, 30, 58 and so on; 21 of them make
    // a sheet of 2352 by 112.
    painter.scale(4, 4);
    int x = 2;
    for (const ImageRow &r : kImages) {
        painter.drawImage(x, 2, vandra::registry::paletteImage(QLatin1String(r.className)));
        x += 28;
    }
    // The painter has to finish with the image before it is saved.
    painter.end();
    EXPECT_TRUE(sheet.save(vandra::test::artifactsFolder() + "/registry_palette_images.png"));
    // A class without a palette image gives a null image.
    EXPECT_TRUE(vandra::registry::paletteImage("TDBSearch").isNull());
    EXPECT_FALSE(vandra::registry::packageDescription().isEmpty());
    EXPECT_TRUE(vandra::registry::packageDescription().contains("Vandra"));
}

namespace {

// Compiles a resource file with its own TSTACK palette image (solid red) into `folder`/`fileName`.
bool makeLocalizedPalette(const QString &folder, const QString &fileName)
{
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
    if (!QFileInfo(rcc).isExecutable())
        return false;
    // The result is not tested here; if the folder is missing, saving the image into it fails and
    // the function returns false.
    QDir(folder).mkdir("palette");
    QImage img(24, 24, QImage::Format_RGB32);
    img.fill(Qt::red);
    if (!img.save(folder + QStringLiteral("/palette/TSTACK.png")))
        return false;
    QFile qrc(folder + QStringLiteral("/l10n.qrc"));
    if (!qrc.open(QIODevice::WriteOnly))
        return false;
    // The prefix and the relative file name combine to /vandra/palette/TSTACK.png, the path of the
    // built-in picture. The same picture can thus be found under the root of the localized
    // resources.
    qrc.write("<RCC><qresource prefix=\"/vandra\"><file>palette/TSTACK.png</file></qresource></RCC>");
    // Closing flushes the text to disk, which must happen before rcc reads it.
    qrc.close();
    QProcess p;
    // The --binary option makes a resource file that can be loaded at run time, instead of C++
    // source to be compiled in.
    p.start(rcc, {QStringLiteral("--binary"), qrc.fileName(), QStringLiteral("-o"), folder + QLatin1Char('/') + fileName});
    // The exit code means something only once the process has finished, so the wait comes first.
    // It also gives false when rcc cannot start or takes longer than 30 seconds.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// The harness has started the package once; these tests stop it, work, and start it again.
class PackageModule : public ::testing::Test
{
protected:
    // Keeps the current default locale before replacing it. French is set because the test's
    // resource file is named vandra_fr.rcc, and the shut-down undoes the harness's start so that
    // the module made by the test is the one at work.
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        vandra::packageShutdown();
    }
    void TearDown() override
    {
        // Repeats the shut-down for as long as a localized file is still loaded. The condition is
        // tested first, so nothing is shut down when the test has already left none behind.
        while (!vandra::localizedResourceFile().isEmpty())
            vandra::packageShutdown();
        // Balances the shut-down in SetUp, so that later tests find the package started.
        vandra::packageStartup();
        QLocale::setDefault(m_locale);
    }
    QLocale m_locale;
};

} // namespace

TEST_F(PackageModule, LocalizedPaletteImagesServeWhileTheModuleIsLoadedAndTheBuiltInOnesAfter)
{
    vandra::test::TempDir dir;
    if (!makeLocalizedPalette(dir.path(), "vandra_fr.rcc"))
        GTEST_SKIP() << "Qt's rcc tool is not available";
    {
        // The module lives only to the end of this block. Its destructor unloads the localized
        // file, which is what the checks after the block depend on.
        vandra::registry::TPackageModule module(dir.path());
        EXPECT_EQ(module.LocalizedFile(), QFileInfo(dir.file("vandra_fr.rcc")).absoluteFilePath());
        EXPECT_EQ(vandra::registry::paletteImagePath("TStack"), ":/l10n/vandra/palette/TSTACK.png");
        // The path alone would not prove which file is read. The solid red centre pixel shows that
        // the picture really comes from the resource file made above.
        EXPECT_EQ(vandra::registry::paletteImage("TStack").pixelColor(12, 12), QColor(Qt::red));
        // A picture the localized file lacks comes from the built-in resources.
        EXPECT_EQ(vandra::registry::paletteImagePath("TQBuilder"), ":/vandra/palette/TQBUILDER.png");
    }
    // With the module gone, the file name is empty and both the path and the picture are the
    // built-in ones again.
    EXPECT_EQ(vandra::localizedResourceFile(), QString());
    EXPECT_EQ(vandra::registry::paletteImagePath("TStack"), ":/vandra/palette/TSTACK.png");
    EXPECT_NE(vandra::registry::paletteImage("TStack").pixelColor(12, 12), QColor(Qt::red));
}

TEST_F(PackageModule, WithoutALocalizedFileThePackagesOwnResourcesServe)
{
    vandra::test::TempDir empty;
    // The folder holds no resource file. The module is still created normally, reports an empty
    // file name and leaves the built-in images in use.
    vandra::registry::TPackageModule module(empty.path());
    EXPECT_EQ(module.LocalizedFile(), QString());
    EXPECT_EQ(vandra::registry::paletteImagePath("TStack"), ":/vandra/palette/TSTACK.png");
    EXPECT_FALSE(vandra::registry::paletteImage("TStack").isNull());
}
