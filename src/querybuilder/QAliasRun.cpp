// The run path of the builder dialog: a picked saved query, its variables asked for and their
// answers written into its SQL.
#include "querybuilder/QAliasU.h"

#include "editdate/Date_Form.h"
#include "editdate/EditBtn.h"
#include "platform/core/Dialogs.h"
#include "querybuilder/QAliasShared.h"
#include "querybuilder/QBComboSelU.h"
#include "querybuilder/QBLiteral.h"
#include "querybuilder/QBSubstitute.h"

#include "platform/core/Conversions.h"

#include <memory>

using namespace vandra::qb::detail;

// ---------------------------------------------------------------------------------------------
// Running a saved query

QString TQAlias::ReplaceText(const QString &Source, const QString &Find, const QString &Replace) const
{
    const qsizetype at = Find.isEmpty() ? -1 : Source.indexOf(Find);
    if (at < 0)
        return Source;
    QString out = Source;
    out.replace(at, Find.size(), Replace);
    return out;
}

QStringList TQAlias::PlaceholderNames(const QString &sql)
{
    QStringList names;
    QString rest = sql;
    for (;;) {
        // Positions from 1, 0 when absent, both searched from the start of rest.
        const qsizetype p = rest.indexOf(QStringLiteral("<<")) + 1;
        const qsizetype q = rest.indexOf(QStringLiteral(">>")) + 1;
        if (p == 0 || q < p + 4)
            break;
        names << rest.mid(p + 1, q - p - 2);
        rest = rest.mid(q + 1);
    }
    return names;
}

namespace {

// A QLineEdit takes at most this many characters; a longer paste is cut to it without a word, so an
// answer of this length may have lost its end and is refused rather than run.
constexpr int kAnswerLimit = 32767;

void checkAnswerLength(const QString &name, const QString &answer)
{
    if (answer.size() >= kAnswerLimit)
        throw Exception(QStringLiteral("The value of <<%1>> is too long: at most %2 characters are taken.")
                            .arg(name)
                            .arg(kAnswerLimit - 1));
}

QChar quoteOf(vandra::qb::TQBPlace place)
{
    switch (place) {
    case vandra::qb::TQBPlace::DoubleQuoted: return QLatin1Char('"');
    case vandra::qb::TQBPlace::BackQuoted: return QLatin1Char('`');
    default: return QLatin1Char('\'');
    }
}

} // namespace

QString TQAlias::RunDatabaseName() const
{
    return DatabaseName.isEmpty() ? AliasBox->currentText() : DatabaseName;
}

// The text `value` as it goes into the place of `ph`: a whole literal of the database in an open
// place, else escaped for the quotes around the placeholder (line breaks as character calls).
QString TQAlias::textForPlace(const vandra::qb::TQBPlaceholder &ph, const QString &value) const
{
    using vandra::qb::TQBPlace;
    const QString database = RunDatabaseName();
    const QString driver = vandra::qb::DriverNameOf(database);
    if (ph.place == TQBPlace::Open) {
        const QString literal = vandra::qb::sqlStringLiteral(database, value);
        const QString joined = vandra::qb::withLineBreakCalls(literal, QLatin1Char('\''), driver);
        return joined == literal ? literal : QLatin1Char('(') + joined + QLatin1Char(')');
    }
    if (value.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("A variable value cannot contain NUL characters"));
    const QString escaped = vandra::qb::EscapeForPlace(value, ph.place);
    if (ph.place == TQBPlace::BackQuoted && (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))))
        throw Exception(QStringLiteral("The value of <<%1>> cannot hold a line break inside a quoted name.").arg(ph.name));
    return vandra::qb::withLineBreakCalls(escaped, quoteOf(ph.place), driver,
                                          ph.place == TQBPlace::EscapeString ? QStringLiteral("E'") : QString());
}

// Asks for the value of the variable in VarRec (found under the placeholder's name) and returns the
// text that replaces the placeholder.
QString TQAlias::askVariable(const vandra::qb::TQBPlaceholder &ph)
{
    const QString type = VarRec.VarType;
    const QString database = RunDatabaseName();
    const QString driver = vandra::qb::DriverNameOf(database);

    if (type == QLatin1String("Date")) {
        auto form = std::make_unique<TDateForm>();
        DateForm = form.get();
        form->Label1->setText(VarRec.VarPrompt);
        form->Label1->adjustSize();
        form->exec();   // the form is left only through OK, with a date it has read
        const QDate date = form->Date();
        const QString text = form->EditDate->text();   // month/day/year
        form.reset();
        // SQLite and PostgreSQL keep dates as ISO text and compare them so; the desktop SQL reads
        // the form's month/day/year text between double quotes.
        const bool iso = driver == QLatin1String("SQLITE") || driver == QLatin1String("POSTGRES");
        const QString value = iso ? date.toString(Qt::ISODate) : text;
        if (ph.place == vandra::qb::TQBPlace::Open && !iso)
            return QLatin1Char('"') + value + QLatin1Char('"');
        return textForPlace(ph, value);
    }
    if (type == QLatin1String("String")) {
        const QString answer = InputBox(QStringLiteral("Variable Value"), VarRec.VarPrompt, QString());
        checkAnswerLength(ph.name, answer);
        return textForPlace(ph, answer);
    }
    if (type == QLatin1String("StringList")) {
        auto form = std::make_unique<TQBComboSel>();
        QBComboSel = form.get();
        form->Prompt->setText(VarRec.VarPrompt);
        form->ComboBox->addItems(VarRec.ValueList());
        form->ComboBox->setCurrentIndex(-1);
        form->ComboBox->setEditText(QString());
        form->ShowModal();
        const QString answer = form->ComboBox->currentText();
        form.reset();
        checkAnswerLength(ph.name, answer);
        return textForPlace(ph, answer);
    }
    // Every other type is a number: asked until the answer converts, or until the user cancels.
    for (;;) {
        QString answer;
        if (!InputQuery(QStringLiteral("Variable Value"), VarRec.VarPrompt, answer))
            throw EQBRunCancelled();
        QString literal;
        if (vandra::qb::sqlNumberLiteral(answer, literal)) {
            if (ph.place == vandra::qb::TQBPlace::Open)
                return literal;
            // Between quotes the number is text: its plain digits, no parentheses.
            return literal.startsWith(QLatin1Char('(')) ? literal.mid(1, literal.size() - 2) : literal;
        }
        ShowMessage(QStringLiteral("No String is Allow !"));
    }
}

void TQAlias::SelectedBtnClick()
{
    const int i = DisplaySelectBox->ItemIndex();
    if (i < 0)
        return;
    QueryPicked = true;
    const QString saved = TSavedQueryList::SQLOf(QueryList.Strings(i));
    SQLText = saved;
    const auto places = vandra::qb::FindPlaceholders(
        saved, vandra::qb::TQBLexRules::forDriver(vandra::qb::DriverNameOf(RunDatabaseName())));
    OpenVarFile();
    // The file is closed however the substitution ends.
    struct CloseVarFile {
        TQVarFile &file;
        ~CloseVarFile()
        {
            try {
                if (file.IsOpen())
                    file.Close();
            } catch (const Exception &) {
                // Nothing was written through it; an error of the substitution is the one to tell.
            }
        }
    } closer{VarFile};
    QStringList replacements;
    try {
        for (const auto &ph : places) {
            if (ph.place == vandra::qb::TQBPlace::Unsafe)
                throw Exception(QStringLiteral("The variable <<%1>> stands inside a comment or a quoted text "
                                               "where no value can be put safely.")
                                    .arg(ph.name));
            LocateStrList(ph.name);
            VarFile.Read(VarRec);
            replacements << askVariable(ph);
        }
    } catch (...) {
        // What was answered is in; the placeholders not reached stay as they were.
        for (qsizetype k = replacements.size(); k < places.size(); ++k)
            replacements << saved.mid(places[k].start, places[k].length);
        SQLText = vandra::qb::SplicePlaceholders(saved, places, replacements);
        throw;
    }
    SQLText = vandra::qb::SplicePlaceholders(saved, places, replacements);
}
