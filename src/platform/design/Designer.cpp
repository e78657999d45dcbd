/*
 * Counts each notice before emitting formModified(), so connected slots already see IsModified()
 * true.
 */
#include "platform/design/Designer.h"

TFormDesigner::TFormDesigner(QObject *form, QObject *parent) : QObject(parent), m_form(form) {}

TFormDesigner::~TFormDesigner() = default;

void TFormDesigner::Modified()
{
    ++m_modifiedCount;
    Q_EMIT formModified();
}
