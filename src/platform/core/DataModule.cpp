#include "platform/core/DataModule.h"

#include "platform/core/FormFile.h"

TDataModule::TDataModule(QObject *owner) : TComponent(owner) {}

TDataModule::~TDataModule() = default;

namespace {
// Form files name their root or their components by this class.
const bool registered = (vandra::registerComponentClass<TDataModule>(QStringLiteral("TDataModule")), true);
} // namespace
