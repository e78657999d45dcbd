#include "utils/DMVandra.h"

#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "platform/data/BDEDataSet.h"
#include "platform/data/EngineApi.h"

namespace {

TBDEDataSet *engineDataSet(TComponentProtocol *c)
{
    return c ? qobject_cast<TBDEDataSet *>(c->asObject()) : nullptr;
}

} // namespace

QObject *TCustomDMVandra::checkedOwner(QObject *owner)
{
    // Checked before the component joins the owner's list, so a refused one leaves no trace.
    if (!qobject_cast<TDataModule *>(owner))
        throw Exception(QStringLiteral("This Component can only drop onto TDataModule and it's decendents"));
    return owner;
}

TCustomDMVandra::TCustomDMVandra(QObject *owner) : TComponent(checkedOwner(owner))
{
    m_ownerObject = owner;
    m_dataModule = qobject_cast<TDataModule *>(owner);
}

TCustomDMVandra::~TCustomDMVandra()
{
    try {
        FlushChanges();
    } catch (...) {
        // Saving is best effort here, as in FlushChanges; a destructor must not throw.
    }
}

bool TCustomDMVandra::designing() const
{
    return (m_dataModule && (m_dataModule->ComponentState() & csDesigning)) || (ComponentState() & csDesigning);
}

void TCustomDMVandra::SetBDEDataSetsActive(bool v)
{
    m_active = v;
    if (ComponentState() & csLoading) {
        // The module's datasets get their own properties later in the same load.
        m_pendingWrite = true;
        return;
    }
    if (v) {
        OpenBDEDataSets();
    } else {
        FlushChanges();
        CloseBDEDataSets();
    }
}

void TCustomDMVandra::Loaded()
{
    TComponent::Loaded();
    GetTotalBDEDataSets();
    if (m_pendingWrite) {
        m_pendingWrite = false;
        SetBDEDataSetsActive(m_active);
    }
}

void TCustomDMVandra::GetTotalBDEDataSets()
{
    if (!m_dataModule)
        return;
    m_total = 0;
    const int n = m_dataModule->ComponentCount();
    for (int i = 0; i < n; ++i)
        if (engineDataSet(m_dataModule->Components(i)))
            ++m_total;
}

void TCustomDMVandra::resetBar(QProgressBar *bar) const
{
    if (auto *own = qobject_cast<TProgressBar *>(bar)) {
        own->SetMax(m_total);
        own->SetPosition(0);
        return;
    }
    // A plain QProgressBar shows a busy indicator for an empty range; one step of nothing is empty.
    bar->setRange(0, qMax(1, m_total));
    bar->setValue(0);
}

void TCustomDMVandra::stepBar(QProgressBar *bar)
{
    if (auto *own = qobject_cast<TProgressBar *>(bar))
        own->SetPosition(own->GetPosition() + 1);
    else
        bar->setValue(qMin(bar->maximum(), bar->value() + 1));
    bar->repaint();   // opening a dataset keeps the event loop away; show the step now
}

void TCustomDMVandra::OpenBDEDataSets()
{
    QProgressBar *bar = m_progressBar.data();
    if (bar)
        resetBar(bar);
    if (!m_dataModule)
        return;
    const bool advance = m_showOpenProgression && !designing();
    for (int i = 0; i < m_dataModule->ComponentCount(); ++i) {
        TBDEDataSet *ds = engineDataSet(m_dataModule->Components(i));
        if (!ds)
            continue;
        ds->Open();
        // Re-read: opening may run code that destroys the bar.
        bar = m_progressBar.data();
        if (bar && advance)
            stepBar(bar);
    }
}

void TCustomDMVandra::CloseBDEDataSets()
{
    if (!m_dataModule)
        return;
    for (int i = 0; i < m_dataModule->ComponentCount(); ++i)
        if (TBDEDataSet *ds = engineDataSet(m_dataModule->Components(i)))
            ds->Close();
}

void TCustomDMVandra::FlushChanges()
{
    QObject *owner = m_ownerObject.data();
    if (!owner)
        return;
    const int n = vandra::componentCount(owner);
    for (int i = 0; i < n; ++i)
        if (TBDEDataSet *ds = engineDataSet(vandra::component(owner, i)))
            DbiSaveChanges(ds->Handle());   // a closed dataset has no handle: the refusal is expected
}

TDMVandra::TDMVandra(QObject *owner) : TCustomDMVandra(owner) {}

namespace {
const bool registered = (vandra::registerComponentClass<TDMVandra>(QStringLiteral("TDMVandra")), true);
} // namespace
