// TDMTableDef: the structure editor's working data module. ReadTable reads the structure of a table
// for import; WriteTable creates tables (the editor's export and TTblStruc::CreateTable). Its own
// session (AutoSessionName) gives each instance a session of its own, so progress reports of one
// module's work reach only that module's handler.
//
// Also here, in one place: the check of a definition against what the target engine says it can
// hold (its capabilities; CheckTableDefinition), asked before any table is created so that a refusal
// names the field or index and why and leaves nothing behind.
//
// Global: `DMTableDef`, the module shared by the TTblStruc components and the editor form; it is made
// and released by TTblStruc (TblStruc.cpp). Main thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/engine/Driver.h"
#include "platform/engine/Types.h"

class TSession;
class TTable;

class VANDRA_EXPORT TDMTableDef : public TComponent
{
    Q_OBJECT

public:
    explicit TDMTableDef(QObject *owner = nullptr);
    ~TDMTableDef() override;

    TTable *ReadTable;
    TTable *WriteTable;
    TSession *Session;
};

namespace vandra::tablestruct {

// The engine a table is created on, as far as what it can hold goes.
enum class TargetEngine { Paradox, DBase, Ascii, Sqlite, Postgres, Other };

// The engine behind `table`'s DatabaseName (an alias or a folder) and table name (its extension
// picks the desktop format).
VANDRA_EXPORT TargetEngine targetEngineOf(TTable &table);
VANDRA_EXPORT QString targetEngineName(TargetEngine engine);
// What the engine says a table of `table`'s name would be created with (its connection's
// capabilities for that name; the database is opened for the question when it is not open).
VANDRA_EXPORT vandra::engine::Capabilities tableCapabilities(TTable &table);
// Whether an engine with `caps` can store a field of `type` / keep `index`; `why` says why not, naming
// the engine as `engine`.
VANDRA_EXPORT bool engineHoldsType(const vandra::engine::Capabilities &caps, TFieldType type);
VANDRA_EXPORT bool engineHoldsIndex(const vandra::engine::Capabilities &caps, TargetEngine engine,
                                    const vandra::engine::IndexDesc &index, QString *why);

// Throws Exception naming the first field or index of `table`'s FieldDefs and IndexDefs that the
// target engine cannot hold, and why; nothing is touched on disk.
VANDRA_EXPORT void CheckTableDefinition(TTable &table);

} // namespace vandra::tablestruct

// The shared working data module (see TTblStruc); null while no TTblStruc exists.
extern VANDRA_EXPORT TDMTableDef *DMTableDef;
