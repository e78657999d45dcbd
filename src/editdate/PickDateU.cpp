#include "editdate/PickDateU.h"

#include "platform/core/Application.h"
#include "platform/core/FormScale.h"

#include <QBitmap>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>

TBrDateForm *BrDateForm = nullptr;

namespace {

// The host's clInfoBk and clTeal.
const QColor kInfoBk(0xFF, 0xFF, 0xE1);
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kOlive(0x80, 0x80, 0x00);

QFont boldFont(const QFont &base, int pixelSize = 0)
{
    QFont f = base;
    f.setBold(true);
    if (pixelSize > 0)
        f.setPixelSize(vandra::scaled(pixelSize));
    return f;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, int x, int y)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    l->move(vandra::scaled(QPoint(x, y)));
    l->adjustSize();
    return l;
}

QToolButton *arrowButton(QWidget *parent, const char *name, bool up, int x, int y)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(vandra::scaled(QRect(x, y, 20, 20)));
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(QIcon(TBrDateForm::arrowGlyph(up)));
    b->setIconSize(vandra::scaled(QSize(14, 14)));
    return b;
}

} // namespace

QPixmap TBrDateForm::arrowGlyph(bool up)
{
    QImage image(14, 14, QImage::Format_RGB32);
    image.fill(kOlive);
    // Head: rows 2-5 widening to 7 pixels; shaft: 3 pixels wide, rows 6-11; centred on column 6.
    for (int row = 0; row < 4; ++row)
        for (int c = 6 - row; c <= 6 + row; ++c)
            image.setPixel(c, up ? 2 + row : 11 - row, qRgb(0, 0, 0));
    for (int row = 6; row <= 11; ++row)
        for (int c = 5; c <= 7; ++c)
            image.setPixel(c, up ? row : 13 - row, qRgb(0, 0, 0));
    QPixmap glyph = QPixmap::fromImage(image);
    glyph.setMask(QBitmap::fromImage(image.createMaskFromColor(kOlive.rgb(), Qt::MaskInColor)));
    return glyph;
}

TBrDateForm::TBrDateForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BrDateForm"));
    setWindowTitle(QStringLiteral("Select a Date"));
    // Laid out for an 11-pixel font; with a larger user font every length grows by the same ratio.
    const QFont formFont = vandra::formFont(11);
    setFont(formFont);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFixedSize(vandra::scaled(QSize(363, 285)));

    Label1 = label(this, "Label1", QStringLiteral("Month"), 25, 16);
    Label3 = label(this, "Label3", QStringLiteral("Date Selected"), 139, 16);
    Label2 = label(this, "Label2", QStringLiteral("Year"), 304, 16);
    for (QLabel *l : {Label1, Label3, Label2}) {
        l->setFont(boldFont(formFont));
        l->adjustSize();
    }

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(vandra::scaled(QRect(16, 32, 330, 209)));

    PrevMonthBtn = arrowButton(this, "PrevMonthBtn", true, 22, 40);
    NextMonthBtn = arrowButton(this, "NextMonthBtn", false, 48, 40);
    PrevYearBtn = arrowButton(this, "PrevYearBtn", true, 294, 40);
    NextYearBtn = arrowButton(this, "NextYearBtn", false, 320, 40);

    TitleLabel = new QLabel(QStringLiteral("February, 1995"), this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setGeometry(vandra::scaled(QRect(108, 55, 142, 20)));
    TitleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    TitleLabel->setFont(boldFont(formFont, 13));
    QPalette titlePalette = TitleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, kTeal);
    TitleLabel->setPalette(titlePalette);

    Label4 = label(this, "Label4", QStringLiteral("Ctrl + Up/Down"), 24, 72);
    Label5 = label(this, "Label5", QStringLiteral("Alt + Up/Down"), 264, 72);
    for (QLabel *l : {Label4, Label5}) {
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, Qt::red);
        l->setPalette(p);
    }

    // The hint under the year buttons ends where they end: in a face wider than the designed one it
    // would otherwise run over the frame's right edge.
    const int hintRight = NextYearBtn->geometry().right();
    if (Label5->geometry().right() > hintRight)
        Label5->move(hintRight - Label5->width() + 1, Label5->y());

    Calendar1 = new QCalendarWidget(this);
    Calendar1->setObjectName(QStringLiteral("Calendar1"));
    Calendar1->setGeometry(vandra::scaled(QRect(21, 97, 318, 136)));
    Calendar1->setNavigationBarVisible(false);
    Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Calendar1->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    Calendar1->setFirstDayOfWeek(Qt::Sunday);
    Calendar1->setFont(boldFont(formFont));
    {
        // The host's calendar grid shows every day alike, on the info background.
        QPalette p = Calendar1->palette();
        p.setColor(QPalette::Base, kInfoBk);
        p.setColor(QPalette::AlternateBase, kInfoBk);
        // The host's grid leaves the cells of the neighbouring months blank.
        p.setColor(QPalette::Disabled, QPalette::Text, kInfoBk);
        Calendar1->setPalette(p);
        QTextCharFormat plain;
        plain.setForeground(Qt::black);
        for (Qt::DayOfWeek d : {Qt::Saturday, Qt::Sunday})
            Calendar1->setWeekdayTextFormat(d, plain);
        QTextCharFormat header;
        header.setFontWeight(QFont::Bold);
        Calendar1->setHeaderTextFormat(header);
    }

    OkBtn = new QPushButton(QStringLiteral("&OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setGeometry(vandra::scaled(QRect(204, 251, 73, 25)));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(vandra::scaled(QRect(284, 251, 73, 25)));
    CancelBtn->setAutoDefault(false);
    setTabOrder(Calendar1, OkBtn);
    setTabOrder(OkBtn, CancelBtn);

    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PrevMonthBtn, &QToolButton::clicked, this, vandra::guarded([this] { PrevMonthBtnClick(PrevMonthBtn); }));
    connect(NextMonthBtn, &QToolButton::clicked, this, vandra::guarded([this] { NextMonthBtnClick(NextMonthBtn); }));
    connect(PrevYearBtn, &QToolButton::clicked, this, vandra::guarded([this] { PrevYearBtnClick(PrevYearBtn); }));
    connect(NextYearBtn, &QToolButton::clicked, this, vandra::guarded([this] { NextYearBtnClick(NextYearBtn); }));
    connect(Calendar1, &QCalendarWidget::selectionChanged, this, vandra::guarded([this] { Calendar1Change(Calendar1); }));

    // Key preview: the form sees the keys of all its controls (the calendar's grid is a child of the
    // calendar) before they do.
    installEventFilter(this);
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    Calendar1->setFocus(Qt::OtherFocusReason);
}

TBrDateForm::~TBrDateForm()
{
    if (BrDateForm == this)
        BrDateForm = nullptr;
}

void TBrDateForm::SetDate(const QDateTime &Value)
{
    Calendar1->setSelectedDate(Value.date());
    // selectionChanged is not emitted when the date does not change; the title must follow anyway
    // (the first date set may equal the calendar's start-up date).
    Calendar1Change(Calendar1);
}

QDateTime TBrDateForm::GetDate() const { return QDateTime(Calendar1->selectedDate(), QTime(0, 0)); }

void TBrDateForm::PrevMonthBtnClick(QObject *) { Calendar1->setSelectedDate(Calendar1->selectedDate().addMonths(-1)); }
void TBrDateForm::NextMonthBtnClick(QObject *) { Calendar1->setSelectedDate(Calendar1->selectedDate().addMonths(1)); }
void TBrDateForm::PrevYearBtnClick(QObject *) { Calendar1->setSelectedDate(Calendar1->selectedDate().addYears(-1)); }
void TBrDateForm::NextYearBtnClick(QObject *) { Calendar1->setSelectedDate(Calendar1->selectedDate().addYears(1)); }

void TBrDateForm::Calendar1Change(QObject *)
{
    const QDate d = Calendar1->selectedDate();
    Calendar1->setCurrentPage(d.year(), d.month());
    TitleLabel->setText(QLocale().toString(d, QStringLiteral("MMMM, yyyy")));
}

void TBrDateForm::FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)
{
    Shift &= ~Qt::KeypadModifier;   // the arrow keys of the keypad are the same keys
    if (Key != Qt::Key_Up && Key != Qt::Key_Down)
        return;
    if (Shift == Qt::ControlModifier) {
        if (Key == Qt::Key_Up)
            PrevMonthBtnClick(Sender);
        else
            NextMonthBtnClick(Sender);
        Key = 0;
    } else if (Shift == Qt::AltModifier) {
        if (Key == Qt::Key_Up)
            PrevYearBtnClick(Sender);
        else
            NextYearBtnClick(Sender);
        Key = 0;
    }
}

bool TBrDateForm::eventFilter(QObject *watched, QEvent *event)
{
    return vandra::guardedValue(true, [&]() -> bool {
        if (event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            int key = ke->key();
            FormKeyDown(this, key, ke->modifiers());
            if (key == 0)
                return true;
            // The host's calendar grid leaves Enter to the form, whose default button is OK; Qt's
            // calendar would swallow it.
            const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
            if (enter && watched != this && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
                && Calendar1->isAncestorOf(qobject_cast<QWidget *>(watched))) {
                QDialog::keyPressEvent(ke);
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    });
}
