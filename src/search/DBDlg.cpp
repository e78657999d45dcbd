#include "search/DBDlg.h"

TDBDlg::TDBDlg(QObject *owner) : TComponent(owner) {}

TDBDlg::~TDBDlg() = default;
