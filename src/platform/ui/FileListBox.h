// TFileListBox: a list box of the file names in one folder that match a mask, sorted by name. Folders
// are not listed. The mask is one pattern or several separated by ";" ("*.SLD;*.Var"), with the
// wildcards * and ?, matched without regard to case (the package's files come from systems that
// ignore case). FileName is the full path of the selected file: the folder, a "/" unless the folder
// already ends in one, and the name; empty when no file is selected. Main thread only.
#pragma once

#include "platform/core/vandra_export.h"

#include <QListWidget>

class VANDRA_EXPORT TFileListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit TFileListBox(QWidget *parent = nullptr);
    ~TFileListBox() override;

    QString Directory() const { return m_directory; }
    // Relists the folder. A folder that does not exist lists nothing.
    void SetDirectory(const QString &folder);
    QString Mask() const { return m_mask; }
    void SetMask(const QString &mask);
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);

    QString FileName() const;
    // Reads the folder again (files may have come or gone).
    void Update();

private:
    QString m_directory;
    QString m_mask = QStringLiteral("*.*");
    int m_itemHeight = 13;
};
