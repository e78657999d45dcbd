#include "platform/ui/FileListBox.h"

#include <QDir>
#include <QFileInfo>

TFileListBox::TFileListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::SetDirectory(const QString &folder)
{
    m_directory = folder;
    Update();
}

void TFileListBox::SetMask(const QString &mask)
{
    m_mask = mask;
    Update();
}

void TFileListBox::SetItemHeight(int height)
{
    m_itemHeight = height;
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(QSize(-1, m_itemHeight));
}

void TFileListBox::Update()
{
    clear();
    if (m_directory.isEmpty())
        return;
    QDir dir(m_directory);
    // "*.*" means every file, as it does where the masks come from, also names without a dot.
    QStringList patterns;
    for (const QString &p : m_mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
    const QStringList names = dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString &n : names) {
        auto *it = new QListWidgetItem(n, this);
        it->setSizeHint(QSize(-1, m_itemHeight));
    }
}

QString TFileListBox::FileName() const
{
    const QListWidgetItem *it = currentItem();
    if (!it || !it->isSelected())
        return {};
    const QString sep = m_directory.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return m_directory + sep + it->text();
}
