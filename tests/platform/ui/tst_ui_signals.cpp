// Every event of the data-aware controls and the base widgets is also a Qt signal of the same name:
// the member runs first, then each connected handler, when the user acts (real mouse and key events).
#include "UiFixture.h"

#include "platform/ui/Button.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Panel.h"

#include <QHeaderView>
#include <QTest>

namespace {

using vandra::test::UiTest;

class UiSignalsTest : public UiTest
{
};

TEST_F(UiSignalsTest, GridEventsReachTheMemberAndEveryConnectedHandler)
{
    auto *grid = openPartsWindow<TDBGrid>(QStringLiteral("DBGrid1"), QSize(520, 260));
    grid->SetDataSource(source.get());
    grid->setFocus();
    QApplication::processEvents();
    QStringList trace;
    auto title = [](TColumn *c) { return c ? c->FieldName() : QStringLiteral("<none>"); };
    grid->OnCellClick = [&](TColumn *c) { trace << "member cell " + title(c); };
    QObject::connect(grid, &TDBGridSignals::OnCellClick, [&](TColumn *c) { trace << "a cell " + title(c); });
    QObject::connect(grid, &TDBGridSignals::OnCellClick, [&](TColumn *) { trace << "b cell"; });
    QObject::connect(grid, &TDBGridSignals::OnColExit, [&](QObject *s) { trace << QStringLiteral("exit %1").arg(s == grid); });
    QObject::connect(grid, &TDBGridSignals::OnColEnter, [&](QObject *) { trace << "enter"; });
    QObject::connect(grid, &TDBGridSignals::OnColEnter, [&](QObject *) { trace << "enter b"; });

    // A click on the NAME cell of the third row: a move to another column, then the click.
    const QRect cell = grid->visualRect(grid->model()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(trace, QStringList({"exit 1", "enter", "enter b", "member cell NAME", "a cell NAME", "b cell"}));
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 3) << "the click moved the dataset too";

    // A title click: both handlers, with the column; a double click.
    trace.clear();
    QObject::connect(grid, &TDBGridSignals::OnTitleClick, [&](TColumn *c) { trace << "title " + title(c); });
    QObject::connect(grid, &TDBGridSignals::OnTitleClick, [&](TColumn *) { trace << "title b"; });
    QHeaderView *header = grid->horizontalHeader();
    const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(trace, QStringList({"title CITY", "title b"}));

    trace.clear();
    QObject::connect(grid, &TDBGridSignals::OnDblClick, [&](QObject *) { trace << "dbl"; });
    QObject::connect(grid, &TDBGridSignals::OnDblClick, [&](QObject *) { trace << "dbl b"; });
    grid->SetReadOnly(true);   // no cell editor opens on the double click
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(trace.contains("dbl") && trace.contains("dbl b")) << trace.join(", ").toStdString();
}

TEST_F(UiSignalsTest, AConnectedKeyDownHandlerSeesTheKeyAndCanSwallowIt)
{
    auto *grid = openPartsWindow<TDBGrid>(QStringLiteral("DBGrid1"), QSize(520, 260));
    grid->SetDataSource(source.get());
    grid->setFocus();
    QApplication::processEvents();
    QStringList trace;
    // (The modifier keys themselves are key presses too, as they are for the host: left out here.)
    auto modifier = [](int key) { return key == Qt::Key_Shift || key == Qt::Key_Control; };
    grid->OnKeyDown = [&](QObject *, int &key, Qt::KeyboardModifiers) {
        if (!modifier(key))
            trace << QStringLiteral("member %1").arg(key);
    };
    QObject::connect(grid, &TDBGridSignals::OnKeyDown, [&](QObject *, int &key, Qt::KeyboardModifiers shift) {
        if (!modifier(key))
            trace << QStringLiteral("a %1 %2").arg(key).arg(shift == Qt::ShiftModifier);
    });
    QObject::connect(grid, &TDBGridSignals::OnKeyDown, [&](QObject *, int &key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Down)
            key = 0;   // swallowed: the grid does not move
    });
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(trace, QStringList({QStringLiteral("member %1").arg(int(Qt::Key_Down)), QStringLiteral("a %1 1").arg(int(Qt::Key_Down))}));
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1) << "a swallowed key still moved the grid";
    trace.clear();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(trace.size(), 2);
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5) << "a key left alone does what it does";
}

TEST_F(UiSignalsTest, EditButtonAndPanelEventsReachEveryConnectedHandler)
{
    auto *edit = openPartsWindow<TDBEdit>(QStringLiteral("DBEdit1"));
    edit->SetDataSource(source.get());
    edit->SetDataField("NAME");
    QStringList trace;
    edit->OnChange = [&](QObject *) { trace << "member " + edit->text(); };
    QObject::connect(edit, &TDBEditSignals::OnChange, [&](QObject *s) { trace << QStringLiteral("a %1").arg(s == edit); });
    QObject::connect(edit, &TDBEditSignals::OnChange, [&](QObject *) { trace << "b"; });
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(trace, QStringList({"member x", "a 1", "b"}));
    trace.clear();
    QTest::keyClick(edit, Qt::Key_Escape);   // typed changes dropped: the field's value shows again
    EXPECT_EQ(edit->text(), "Bolt");
    EXPECT_EQ(trace, QStringList({"member Bolt", "a 1", "b"}));

    auto *button = new TButton(window.get());
    button->SetCaption("Go");
    button->show();
    button->OnClick = [&](QObject *) { trace << "member click"; };
    QObject::connect(button, &TButtonSignals::OnClick, [&](QObject *s) { trace << QStringLiteral("a click %1").arg(s == button); });
    QObject::connect(button, &TButtonSignals::OnClick, [&](QObject *) { trace << "b click"; });
    trace.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(trace, QStringList({"member click", "a click 1", "b click"}));

    TPanel panel;
    QObject::connect(&panel, &TPanelSignals::OnResize, [&](QObject *) { trace << "a resize"; });
    QObject::connect(&panel, &TPanelSignals::OnResize, [&](QObject *) { trace << "b resize"; });
    trace.clear();
    panel.SetWidth(123);
    EXPECT_EQ(trace, QStringList({"a resize", "b resize"}));
}

} // namespace
