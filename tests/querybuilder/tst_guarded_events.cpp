// The builder's list boxes hand Qt's drag events to the dialog's OnDragOver handler: whatever the
// handler throws is shown in the error box and refuses the drop, and nothing reaches the
// application's notify() (the harness fails the test if it does).
#include "QBTestSupport.h"

#include "support/ErrorCapture.h"

#include "platform/core/Exception.h"
#include "querybuilder/QAliasU.h"

#include <QApplication>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace qbtest;

TEST(BuilderListEvents, AThrowingDragOverHandlerRefusesTheDropAndShowsTheError)
{
    struct Case
    {
        const char *name;
        std::function<void()> thrower;
        QString shown;
    };
    const Case cases[] = {
        {"package exception", [] { throw EDatabaseError(QStringLiteral("Table is busy")); }, QStringLiteral("Table is busy")},
        {"std::exception", [] { throw std::runtime_error("no such column"); }, QStringLiteral("no such column")},
        {"not an exception class", [] { throw 42; }, QStringLiteral("Unknown exception")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *target = new TQBListBox(QStringLiteral("SelectedList"), &window);
        auto *source = new TQBListBox(QStringLiteral("FieldList"), &window);
        source->SetItems({QStringLiteral("NAME")});
        bool dropped = false;
        target->OnDragOver = [&c](QObject *, const QString &) -> bool {
            c.thrower();
            return true;
        };
        target->OnDragDrop = [&dropped](QObject *, const QString &, const QPoint &) { dropped = true; };
        window.show();
        vandra::test::ErrorCapture errors;
        EXPECT_FALSE(dropOn(target, source));
        QApplication::processEvents();
        EXPECT_FALSE(dropped);
        EXPECT_EQ(errors.messages(), QStringList{c.shown}) << "the drag enter's error, shown once";

        // A handler that accepts again takes the next drop.
        errors.clear();
        target->OnDragOver = [](QObject *, const QString &source) { return source == QLatin1String("FieldList"); };
        EXPECT_TRUE(dropOn(target, source));
        EXPECT_TRUE(dropped);
        EXPECT_TRUE(errors.messages().isEmpty());
    }
}
