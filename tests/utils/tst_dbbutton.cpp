// TDBButton over a real SQLite table: the caption follows the current record, currency fields in the
// locale's currency format (C, US English and German), other fields as their text, the designed
// caption kept until the dataset opens, and errors shown in the error box with the caption kept.
#include "platform/core/Conversions.h"
#include "support/LocaleScope.h"
#include "platform/core/FormFile.h"
#include "platform/data/DataSource.h"
#include "platform/data/Table.h"
#include "support/EngineConfigScope.h"
#include "support/ErrorCapture.h"
#include "support/Render.h"
#include "utils/DBButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaProperty>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

using vandra::test::EngineConfigScope;
using vandra::test::ErrorCapture;

namespace {

using vandra::test::LocaleScope;

class DBButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config = std::make_unique<EngineConfigScope>(QStringLiteral("BUTTONDB"), QStringLiteral("button.sqlite"));
        {
            TTable t;
            t.SetDatabaseName(m_config->alias);
            t.SetTableName(QStringLiteral("Accounts"));
            t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
            t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 30, false);
            t.FieldDefs()->Add(QStringLiteral("BALANCE"), ftCurrency, 0, false);
            t.FieldDefs()->Add(QStringLiteral("RATE"), ftFloat, 0, false);
            t.FieldDefs()->Add(QStringLiteral("OPENED"), ftDate, 0, false);
            t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
            t.CreateTable();
            t.Open();
            const struct { int id; const char *name; double balance; double rate; QDate opened; } rows[] = {
                {1, "Smith & Sons", 1234.5, 1234.5, QDate(2024, 3, 5)},
                {2, "Jones", -1234567.891, 0.25, QDate(1999, 12, 31)},
            };
            for (const auto &r : rows) {
                t.Append();
                t.FieldByName(QStringLiteral("ID"))->SetAsInteger(r.id);
                t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(r.name));
                t.FieldByName(QStringLiteral("BALANCE"))->SetAsCurrency(r.balance);
                t.FieldByName(QStringLiteral("RATE"))->SetAsFloat(r.rate);
                t.FieldByName(QStringLiteral("OPENED"))->SetAsDateTime(QDateTime(r.opened, QTime()));
                t.Post();
            }
            t.Append();   // a record of nulls
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(3);
            t.Post();
        }
        m_table.SetDatabaseName(m_config->alias);
        m_table.SetTableName(QStringLiteral("Accounts"));
        m_source.SetDataSet(&m_table);
    }
    void TearDown() override
    {
        m_table.Close();
        m_config.reset();
    }

    std::unique_ptr<EngineConfigScope> m_config;
    TTable m_table;
    TDataSource m_source;
};

} // namespace

TEST_F(DBButtonTest, ConstructedUnbound)
{
    TDBButton b;
    EXPECT_EQ(b.DataSource(), nullptr);
    EXPECT_EQ(b.DataField(), QString());
    const QMetaObject *m = b.metaObject();
    for (const char *name : {"DataSource", "DataField"})
        EXPECT_TRUE(m->property(m->indexOfProperty(name)).isWritable()) << name;
}

TEST_F(DBButtonTest, ACurrencyFieldShowsInTheLocalesCurrencyFormat)
{
    const struct { const char *locale; const char *first; const char *second; } cases[] = {
        {"en_US", "$1,234.50", "($1,234,567.89)"},   // US English puts negative amounts in parentheses
        {"de_DE", "1.234,50\u00a0€", "-1.234.567,89\u00a0€"},
        {"C", nullptr, nullptr},   // compared with the platform's own formatting below
    };
    for (const auto &c : cases) {
        LocaleScope scope(QLocale(QString::fromLatin1(c.locale)));
        TDBButton b;
        b.SetDataField(QStringLiteral("BALANCE"));
        b.SetDataSource(&m_source);
        m_table.Open();
        const QString first = b.text();
        m_table.Next();
        const QString second = b.text();
        m_table.Close();
        if (c.first) {
            EXPECT_EQ(first, QString::fromUtf8(c.first)) << c.locale;
            EXPECT_EQ(second, QString::fromUtf8(c.second)) << c.locale;
        } else {
            EXPECT_EQ(first, FormatCurrency(1234.5)) << c.locale;
            EXPECT_TRUE(first.contains(QStringLiteral("1234.50")) || first.contains(QStringLiteral("1,234.50")))
                << qPrintable(first);
            EXPECT_TRUE(second.contains(QStringLiteral("1234567.89")) || second.contains(QStringLiteral("1,234,567.89")))
                << qPrintable(second);
        }
    }
}

TEST_F(DBButtonTest, OtherFieldsShowTheirTextAndFollowTheRecord)
{
    const struct { const char *locale; const char *field; const char *first; const char *second; const char *third; } cases[] = {
        {"en_US", "NAME", "Smith & Sons", "Jones", ""},
        {"en_US", "ID", "1", "2", "3"},
        {"en_US", "OPENED", nullptr, nullptr, ""},
        {"de_DE", "OPENED", nullptr, nullptr, ""},
    };
    for (const auto &c : cases) {
        LocaleScope scope(QLocale(QString::fromLatin1(c.locale)));
        TDBButton b;
        b.SetDataSource(&m_source);
        b.SetDataField(QString::fromLatin1(c.field));
        m_table.Open();
        QStringList shown;
        for (; !m_table.Eof(); m_table.Next())
            shown << b.text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        m_table.Close();
        const QString tag = QStringLiteral("%1 %2").arg(QString::fromLatin1(c.locale), QString::fromLatin1(c.field));
        ASSERT_EQ(shown.size(), 3) << qPrintable(tag);
        if (c.first) {
            EXPECT_EQ(shown[0], QString::fromUtf8(c.first)) << qPrintable(tag);
            EXPECT_EQ(shown[1], QString::fromUtf8(c.second)) << qPrintable(tag);
        } else {
            EXPECT_EQ(shown[0], DateToStr(QDate(2024, 3, 5))) << qPrintable(tag);
            EXPECT_EQ(StrToDate(shown[1]), QDate(1999, 12, 31)) << qPrintable(tag) << ": the shown date reads back";
        }
        EXPECT_EQ(shown[2], QString::fromUtf8(c.third)) << qPrintable(tag) << ": a null shows as empty";
    }
}

TEST_F(DBButtonTest, AFloatFieldShowsItsTextNotACurrency)
{
    for (const char *locale : {"en_US", "de_DE", "C"}) {
        LocaleScope scope(QLocale(QString::fromLatin1(locale)));
        TDBButton b;
        b.SetDataSource(&m_source);
        b.SetDataField(QStringLiteral("RATE"));
        m_table.Open();
        const QString first = b.text();
        EXPECT_EQ(first, m_table.FieldByName(QStringLiteral("RATE"))->AsString()) << locale;
        EXPECT_FALSE(first.contains(QLocale().currencySymbol()) && !QLocale().currencySymbol().isEmpty()) << locale;
        QString digits = first;
        digits.remove(QLocale().groupSeparator());
        EXPECT_EQ(digits, QStringLiteral("1234") + QLocale().decimalPoint() + QStringLiteral("5"))
            << locale << ": one decimal, as stored, not two";
        m_table.Next();
        EXPECT_EQ(b.text(), QStringLiteral("0") + QLocale().decimalPoint() + QStringLiteral("25")) << locale;
        m_table.Close();
    }
}

TEST_F(DBButtonTest, AnAmpersandInTheValueIsShownNotAnAccelerator)
{
    TDBButton b;
    b.SetDataSource(&m_source);
    b.SetDataField(QStringLiteral("NAME"));
    m_table.Open();
    EXPECT_EQ(b.text(), "Smith && Sons");
    EXPECT_EQ(b.shortcut(), QKeySequence()) << "no accelerator from the data";
}

TEST_F(DBButtonTest, UnpostedEditsAndClosingLeaveTheCaption)
{
    TDBButton b;
    b.SetDataSource(&m_source);
    b.SetDataField(QStringLiteral("NAME"));
    m_table.Open();
    m_table.Edit();
    m_table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Renamed"));
    EXPECT_EQ(b.text(), "Smith && Sons") << "not posted yet";
    m_table.Post();
    EXPECT_EQ(b.text(), "Renamed") << "posting refreshes";
    m_table.Close();
    EXPECT_EQ(b.text(), "Renamed") << "closing keeps the last caption";
    m_table.Open();
    m_table.Last();
    EXPECT_EQ(b.text(), QString());
}

TEST_F(DBButtonTest, ChangingDataFieldTakesEffectAtTheNextDatasetChange)
{
    LocaleScope scope(QLocale(QStringLiteral("en_US")));
    TDBButton b;
    b.SetDataSource(&m_source);
    b.SetDataField(QStringLiteral("ID"));
    m_table.Open();
    EXPECT_EQ(b.text(), "1");
    b.SetDataField(QStringLiteral("BALANCE"));
    EXPECT_EQ(b.text(), "1") << "no immediate effect";
    m_table.Next();
    EXPECT_EQ(b.text(), "($1,234,567.89)");
    m_table.Refresh();
    EXPECT_EQ(b.text(), "($1,234,567.89)");
}

TEST_F(DBButtonTest, AnUnknownFieldShowsTheErrorAtEveryChangeAndKeepsTheCaption)
{
    ErrorCapture errors;
    TDBButton b;
    b.SetCaption(QStringLiteral("Designed"));
    b.SetDataSource(&m_source);
    b.SetDataField(QStringLiteral("NOPE"));
    m_table.Open();
    m_table.Next();
    QApplication::processEvents();
    EXPECT_EQ(b.text(), "Designed");
    ASSERT_EQ(errors.messages().size(), 2) << qPrintable(errors.messages().join('|'));
    EXPECT_TRUE(errors.messages()[0].contains(QStringLiteral("NOPE"))) << qPrintable(errors.messages()[0]);
    EXPECT_TRUE(m_table.Active()) << "the dataset is unharmed";

    errors.clear();
    b.SetDataField(QString());
    m_table.Next();
    QApplication::processEvents();
    EXPECT_EQ(errors.messages().size(), 1) << "an empty DataField names no field either";
}

TEST_F(DBButtonTest, WithoutADataSourceTheCaptionIsTheDevelopers)
{
    TDBButton b;
    b.SetCaption(QStringLiteral("&Plain"));
    b.SetDataField(QStringLiteral("NAME"));
    m_table.Open();
    m_table.Next();
    EXPECT_EQ(b.text(), "&Plain");
}

TEST_F(DBButtonTest, TheDataSourceReferenceClearsWhenTheSourceGoes)
{
    TDBButton b;
    {
        TDataSource temporary;
        temporary.SetDataSet(&m_table);
        b.SetDataSource(&temporary);
        b.SetDataField(QStringLiteral("ID"));
        m_table.Open();
        EXPECT_EQ(b.text(), "1");
    }
    EXPECT_EQ(b.DataSource(), nullptr);
    m_table.Next();
    EXPECT_EQ(b.text(), "1");
}

TEST_F(DBButtonTest, LoadedShowsTheValueOnlyWhenTheDatasetIsOpen)
{
    // The form file: a data source made by the form itself and a button bound to it.
    auto makeForm = [&] {
        auto form = std::make_unique<QWidget>();
        form->setObjectName(QStringLiteral("Form1"));
        auto *source = new TDataSource(form.get());
        source->SetName(QStringLiteral("DataSource1"));
        source->SetDataSet(&m_table);
        return form;
    };
    vandra::registerComponentClass<TDataSource>(QStringLiteral("TDataSource"));
    QByteArray json;
    {
        auto form = makeForm();
        auto *b = new TDBButton(form.get());
        b->SetName(QStringLiteral("DBButton1"));
        b->SetCaption(QStringLiteral("Designed"));
        b->SetDataField(QStringLiteral("NAME"));
        b->SetDataSource(qobject_cast<TDataSource *>(vandra::findComponent(form.get(), QStringLiteral("DataSource1"))->asObject()));
        json = vandra::writeForm(form.get());
    }
    EXPECT_TRUE(json.contains("\"DataField\"")) << json.constData();

    {
        auto form = makeForm();
        vandra::readForm(json, form.get());
        auto *b = qobject_cast<TDBButton *>(vandra::findComponent(form.get(), QStringLiteral("DBButton1"))->asObject());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), "Designed") << "closed dataset: the stored caption stays";
        m_table.Open();
        EXPECT_EQ(b->text(), "Smith && Sons") << "until the dataset opens";
        m_table.Close();
    }
    {
        m_table.Open();
        m_table.Next();
        auto form = makeForm();
        vandra::readForm(json, form.get());
        auto *b = qobject_cast<TDBButton *>(vandra::findComponent(form.get(), QStringLiteral("DBButton1"))->asObject());
        EXPECT_EQ(b->text(), "Jones") << "open dataset: Loaded shows the current value";
    }
}

TEST_F(DBButtonTest, AFormFileWithTableSourceAndButtonShowsTheValueWhenLoaded)
{
    vandra::registerComponentClass<TTable>(QStringLiteral("TTable"));
    vandra::registerComponentClass<TDataSource>(QStringLiteral("TDataSource"));
    LocaleScope scope(QLocale(QStringLiteral("de_DE")));
    QByteArray json;
    {
        QWidget form;
        form.setObjectName(QStringLiteral("Form1"));
        auto *table = new TTable(&form);
        table->SetName(QStringLiteral("Accounts"));
        table->SetDatabaseName(m_config->alias);
        table->SetTableName(QStringLiteral("Accounts"));
        table->Open();
        auto *source = new TDataSource(&form);
        source->SetName(QStringLiteral("AccountsSource"));
        source->SetDataSet(table);
        auto *b = new TDBButton(&form);
        b->SetName(QStringLiteral("BalanceButton"));
        b->SetCaption(QStringLiteral("Designed"));
        b->SetDataField(QStringLiteral("BALANCE"));
        b->SetDataSource(source);
        json = vandra::writeForm(&form);
    }
    QWidget loaded;
    loaded.setObjectName(QStringLiteral("Form1"));
    vandra::readForm(json, &loaded);
    auto *b = qobject_cast<TDBButton *>(vandra::findComponent(&loaded, QStringLiteral("BalanceButton"))->asObject());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QStringLiteral("1.234,50\u00a0€")) << "the table stored open opened, and the button shows its value";
    auto *table = dynamic_cast<TTable *>(vandra::findComponent(&loaded, QStringLiteral("Accounts")));
    ASSERT_NE(table, nullptr);
    table->Next();
    EXPECT_EQ(b->text(), QStringLiteral("-1.234.567,89\u00a0€"));
    table->Close();
}

TEST_F(DBButtonTest, ClickWorksFromTheKeyboardAndItsPicture)
{
    LocaleScope scope(QLocale(QStringLiteral("en_US")));
    QWidget form;
    auto *b = new TDBButton(&form);
    b->setGeometry(10, 10, 160, 30);
    b->SetDataSource(&m_source);
    b->SetDataField(QStringLiteral("BALANCE"));
    int clicks = 0;
    b->OnClick = [&](QObject *sender) {
        EXPECT_EQ(sender, b);
        ++clicks;
    };
    m_table.Open();
    form.resize(180, 50);
    form.show();
    b->setFocus();
    QApplication::processEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(b, &press);
    QApplication::sendEvent(b, &release);
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1) << "Space on the focused button clicks it";
    EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << "reachable with Tab";
    vandra::test::renderToPng(&form, QStringLiteral("utils-dbbutton-currency"));
    EXPECT_EQ(b->text(), "$1,234.50");
}
