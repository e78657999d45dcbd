#include "search/Form_IncDlg.h"

#include "platform/core/FormScale.h"
#include "platform/ui/DBGrid.h"
#include "search/DBInc.h"
#include "search/DBKeyCombo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace vandra::search {

namespace {

// Drawn at the size the forms show it (18 pixels at the platform's font, grown with the form), so the
// glyph stays sharp at a larger font.
QPixmap drawGlyph(bool check, bool enabled)
{
    const int side = vandra::scaled(18);
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 18.0, side / 18.0);
    const QColor colour = !enabled ? QColor(128, 128, 128) : check ? QColor(0, 128, 0) : QColor(192, 0, 0);
    p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (check) {
        QPainterPath path;
        path.moveTo(3, 9.5);
        path.lineTo(7.5, 14);
        path.lineTo(15, 4);
        p.drawPath(path);
    } else {
        p.drawLine(QPointF(4.5, 4.5), QPointF(13.5, 13.5));
        p.drawLine(QPointF(13.5, 4.5), QPointF(4.5, 13.5));
    }
    return pm;
}

QIcon glyph(bool check)
{
    QIcon icon;
    icon.addPixmap(drawGlyph(check, true), QIcon::Normal);
    icon.addPixmap(drawGlyph(check, false), QIcon::Disabled);
    return icon;
}

} // namespace

QIcon okGlyph() { return glyph(true); }
QIcon cancelGlyph() { return glyph(false); }

QFont formFont() { return vandra::formFont(11); }

QPushButton *glyphButton(const QIcon &glyph, const QString &caption, const char *name, QRect design, QWidget *form)
{
    auto *b = new QPushButton(glyph, caption, form);
    b->setObjectName(QString::fromLatin1(name));
    b->setIconSize(vandra::scaled(QSize(18, 18)));
    b->setGeometry(vandra::scaled(design));
    return b;
}

} // namespace vandra::search

TFormIncDlg::TFormIncDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormIncDlg"));
    setWindowTitle(QStringLiteral("Incremental Search Dialog"));
    // Dialog border: not resizable, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // Laid out for the package's 11-pixel font and grown with the user's font (FormScale.h).
    setFont(vandra::search::formFont());
    setFixedSize(vandra::scaled(QSize(539, 389)));

    DBInc1 = new TDBInc(this);
    DBInc1->SetName(QStringLiteral("DBInc1"));
    DBInc1->setGeometry(vandra::scaled(QRect(5, 12, 529, 21)));

    DBKeyCombo1 = new TDBKeyCombo(this);
    DBKeyCombo1->SetName(QStringLiteral("DBKeyCombo1"));
    DBKeyCombo1->setGeometry(vandra::scaled(QRect(5, 315, 529, 21)));
    DBKeyCombo1->SetKeyType(ktSortKey);
    DBKeyCombo1->OnChange = [this](QObject *sender) { DBKeyCombo1Change(sender); };

    DBGrid1 = new TDBGrid(this);
    DBGrid1->SetName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(vandra::scaled(QRect(5, 47, 529, 254)));
    DBGrid1->SetReadOnly(true);
    // No dgTabs: Tab moves between the form's controls, not between cells.
    DBGrid1->SetOptions(TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines
                                       | dgConfirmDelete | dgCancelOnExit));

    BitBtn1 = vandra::search::glyphButton(vandra::search::okGlyph(), QStringLiteral("OK"), "BitBtn1", QRect(8, 352, 75, 25), this);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2 = vandra::search::glyphButton(vandra::search::cancelGlyph(), QStringLiteral("Cancel"), "BitBtn2", QRect(96, 352, 75, 25), this);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(DBInc1, DBKeyCombo1);
    setTabOrder(DBKeyCombo1, DBGrid1);
    setTabOrder(DBGrid1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    DBInc1->setFocus(Qt::OtherFocusReason);
}

TFormIncDlg::~TFormIncDlg() = default;

void TFormIncDlg::SetDataSource(TDataSource *Value)
{
    FDataSource = Value;
    DBInc1->SetDataSource(Value);
    DBGrid1->SetDataSource(Value);
    DBKeyCombo1->SetDataSource(Value);
    DBKeyCombo1->SetKeyType(ktSortKey);
    DBKeyCombo1Change(nullptr);
}

void TFormIncDlg::DBKeyCombo1Change(QObject *) { DBInc1->SetSearchField(DBKeyCombo1->GetSelectedField()); }
