#include "AboutBox.h"
#include "DemoData.h"

#include "platform/core/Application.h"
#include "platform/data/Session.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace demo {

QString AboutBox::describeSample()
{
    const QString folder = sampleFolder();
    QString text;
    text += QStringLiteral("Sample tables (Paradox, dBASE, ASCII): %1\n").arg(QDir::toNativeSeparators(folder));
    QStringList sqlParams;
    Session->GetAliasParams(sampleSqlAlias(), sqlParams);
    for (const QString &p : sqlParams)
        if (p.startsWith(QStringLiteral("DATABASE NAME="), Qt::CaseInsensitive))
            text += QStringLiteral("Sample SQLite file: %1\n").arg(QDir::toNativeSeparators(p.mid(14)));
    text += QStringLiteral("Engine configuration file: %1\n").arg(QDir::toNativeSeparators(vandra::data::engineConfigPath()));
    text += QStringLiteral("\nAliases the demo defines (as the engine configuration file writes them):\n");
    for (const QString &alias : {sampleAlias(), sampleSqlAlias()}) {
        QStringList params;
        Session->GetAliasParams(alias, params);
        text += QStringLiteral("\n[%1]\nTYPE=%2\n").arg(alias, Session->GetAliasDriverName(alias));
        for (const QString &p : params)
            text += p + QLatin1Char('\n');
    }
    return text;
}

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About the Vandra demo"));
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("<h3>Vandra demo</h3><p>Database components for Qt desktop applications, "
                                              "shown over a sample database written on first run.</p>"),
                               this);
    heading->setObjectName(QStringLiteral("Heading"));
    heading->setWordWrap(true);
    auto *details = new QPlainTextEdit(this);
    details->setObjectName(QStringLiteral("SampleDetails"));
    details->setReadOnly(true);
    details->setLineWrapMode(QPlainTextEdit::NoWrap);
    try {
        details->setPlainText(describeSample());
    } catch (const std::exception &e) {
        details->setPlainText(QStringLiteral("The sample database could not be prepared: %1").arg(QString::fromUtf8(e.what())));
    }
    auto *detailsLabel = new QLabel(QStringLiteral("&Where the sample lives (select and copy):"), this);
    detailsLabel->setBuddy(details);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("CloseBtn"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(heading);
    layout->addWidget(detailsLabel);
    layout->addWidget(details, 1);
    layout->addWidget(buttons);
    const QFontMetrics fm(details->font());
    resize(qMax(560, fm.horizontalAdvance(QLatin1Char('x')) * 90), fm.lineSpacing() * 30);
}

} // namespace demo
