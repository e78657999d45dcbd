#include "search/Form_LocateDlg.h"

#include "platform/core/FormScale.h"
#include "platform/ui/DBGrid.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/Form_IncDlg.h"

#include <QLabel>
#include <QPushButton>

TFormLocateDlg::TFormLocateDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormLocateDlg"));
    setWindowTitle(QStringLiteral("Locate Dialog"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // Laid out for the package's 11-pixel font and grown with the user's font (FormScale.h).
    setFont(vandra::search::formFont());
    setFixedSize(vandra::scaled(QSize(539, 389)));

    auto label = [this](const char *name, const char *caption, int x, int y) {
        auto *l = new QLabel(QString::fromLatin1(caption), this);
        l->setObjectName(QString::fromLatin1(name));
        l->move(vandra::scaled(QPoint(x, y)));
        l->adjustSize();
        return l;
    };

    Label1 = label("Label1", "[&1] Search", 8, 8);
    DBLocate1 = new TDBLocate(this);
    DBLocate1->SetName(QStringLiteral("DBLocate1"));
    DBLocate1->setGeometry(vandra::scaled(QRect(5, 25, 529, 21)));
    DBLocate1->SetLocateOptions(TLocateOptions(loCaseInsensitive | loPartialKey));
    Label1->setBuddy(DBLocate1);

    Label2 = label("Label2", "[&2] Grid Selection", 6, 55);
    DBGrid1 = new TDBGrid(this);
    DBGrid1->SetName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(vandra::scaled(QRect(5, 70, 529, 229)));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetOptions(TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines
                                       | dgConfirmDelete | dgCancelOnExit));
    Label2->setBuddy(DBGrid1);

    Label3 = label("Label3", "[&3] Key Selection", 8, 304);
    DBKeyCombo1 = new TDBKeyCombo(this);
    DBKeyCombo1->SetName(QStringLiteral("DBKeyCombo1"));
    DBKeyCombo1->setGeometry(vandra::scaled(QRect(5, 320, 529, 21)));
    DBKeyCombo1->OnChange = [this](QObject *sender) { DBKeyCombo1Change(sender); };
    Label3->setBuddy(DBKeyCombo1);

    BitBtn1 = vandra::search::glyphButton(vandra::search::okGlyph(), QStringLiteral("OK"), "BitBtn1", QRect(8, 352, 75, 25), this);
    // Neither button is a default one, so Enter in the search edit searches instead of closing.
    BitBtn1->setAutoDefault(false);
    BitBtn1->setDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2 = vandra::search::glyphButton(vandra::search::cancelGlyph(), QStringLiteral("Cancel"), "BitBtn2", QRect(96, 352, 75, 25), this);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(DBLocate1, DBGrid1);
    setTabOrder(DBGrid1, DBKeyCombo1);
    setTabOrder(DBKeyCombo1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    DBLocate1->setFocus(Qt::OtherFocusReason);

    FormCreate(this);
}

TFormLocateDlg::~TFormLocateDlg() = default;

void TFormLocateDlg::FormCreate(QObject *) { DBKeyCombo1->SetKeyType(ktFieldKey); }

void TFormLocateDlg::SetDataSource(TDataSource *Value)
{
    FDataSource = Value;
    DBLocate1->SetDataSource(Value);
    DBGrid1->SetDataSource(Value);
    DBKeyCombo1->SetDataSource(Value);
    DBKeyCombo1Change(nullptr);
}

void TFormLocateDlg::DBKeyCombo1Change(QObject *) { DBLocate1->SetSearchField(DBKeyCombo1->GetSelectedField()); }
