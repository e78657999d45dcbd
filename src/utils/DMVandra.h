// TCustomDMVandra / TDMVandra: dropped onto a data module, opens or closes all of the module's engine
// datasets (TBDEDataSet: tables, queries and their descendants, owned directly by the module) with
// one property, BDEDataSetsActive, advancing a progress bar while it opens them, and asks the engine
// to write pending changes of those datasets to disk (DbiSaveChanges) before closing them and when
// the component goes away. TotalBDEDataSets is counted once, when the module has been loaded from
// its form file.
//
// Construction fails unless the owner is a TDataModule. ProgressBar is not owned and reads as none
// once that bar is destroyed. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/DataModule.h"
#include "platform/ui/ProgressBar.h"

#include <QPointer>

class VANDRA_EXPORT TCustomDMVandra : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool BDEDataSetsActive READ GetBDEDataSetsActive WRITE SetBDEDataSetsActive)
    Q_PROPERTY(TProgressBar *ProgressBar READ GetProgressBar WRITE SetProgressBar)
    Q_PROPERTY(bool ShowOpenProgression READ GetShowOpenProgression WRITE SetShowOpenProgression)
    Q_PROPERTY(int TotalBDEDataSets READ GetTotalBDEDataSetsValue)

public:
    // Throws Exception "This Component can only drop onto TDataModule and it's decendents" unless
    // `owner` is a data module; then no component exists.
    explicit TCustomDMVandra(QObject *owner);
    ~TCustomDMVandra() override;

    // The last value written, not whether the datasets are open. Writing true opens every engine
    // dataset of the module (the first error stops there and reaches the caller); writing false
    // saves their pending changes, then closes them. Written while the module loads from its form
    // file, the work waits until the module's components are all loaded (see Loaded).
    bool GetBDEDataSetsActive() const { return m_active; }
    void SetBDEDataSetsActive(bool v);
    TProgressBar *GetProgressBar() const { return qobject_cast<TProgressBar *>(m_progressBar.data()); }
    void SetProgressBar(TProgressBar *bar) { m_progressBar = bar; }
    // Any Qt progress bar does too (one made in Qt Designer, say); the form file stores TProgressBar
    // references only.
    void SetProgressBar(QProgressBar *bar) { m_progressBar = bar; }
    QProgressBar *ProgressBarWidget() const { return m_progressBar.data(); }
    bool GetShowOpenProgression() const { return m_showOpenProgression; }
    void SetShowOpenProgression(bool v) { m_showOpenProgression = v; }
    int GetTotalBDEDataSetsValue() const { return m_total; }
    int TotalBDEDataSets() const { return m_total; }

    // Counts the module's engine datasets, then does an open or close written during loading.
    void Loaded() override;

    virtual void OpenBDEDataSets();
    virtual void CloseBDEDataSets();
    // Asks the engine to save the pending changes of every engine dataset of the owner; closed
    // datasets and the engine's refusals are passed over.
    void FlushChanges();
    // Recounts TotalBDEDataSets.
    void GetTotalBDEDataSets();

private:
    static QObject *checkedOwner(QObject *owner);
    void resetBar(QProgressBar *bar) const;
    static void stepBar(QProgressBar *bar);
    bool designing() const;

    QPointer<QObject> m_ownerObject;
    QPointer<TDataModule> m_dataModule;
    bool m_active = false;
    int m_total = 0;
    QPointer<QProgressBar> m_progressBar;
    bool m_showOpenProgression = false;
    bool m_pendingWrite = false;
};

class VANDRA_EXPORT TDMVandra : public TCustomDMVandra
{
    Q_OBJECT

public:
    explicit TDMVandra(QObject *owner);
};
