// TDataModule: the host's data module, a non-visual container of components (tables, queries, data
// sources, helpers) that an application loads from its form file and shares between forms. It is an
// ordinary component that owns others; components that may only sit on a data module test for this
// class. Main-thread only.
#pragma once

#include "platform/core/Component.h"

class VANDRA_EXPORT TDataModule : public TComponent
{
    Q_OBJECT

public:
    explicit TDataModule(QObject *owner = nullptr);
    ~TDataModule() override;
};
