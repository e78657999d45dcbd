// The engine's own call interface, the few functions the package calls directly: progress callbacks
// registered per session (DbiRegisterCallBack), saving a cursor's pending changes (DbiSaveChanges),
// the engine's user name (DbiGetNetUserName); and Check(), the data layer's error check that turns a
// non-zero engine result into EDBEngineError.
#pragma once

#include "platform/core/vandra_export.h"

#include <QString>
#include <cstdint>

namespace vandra::engine { class Cursor; }

using DBIResult = std::uint16_t;
using hDBICur = vandra::engine::Cursor *;

// Engine result codes.
constexpr DBIResult DBIERR_NONE = 0;
constexpr DBIResult DBIERR_INVALIDHNDL = 0x2601;     // no cursor, or not an open cursor
constexpr DBIResult DBIERR_INVALIDPARAM = 0x2602;    // a null buffer or another bad argument
constexpr DBIResult DBIERR_NOTSUPPORTED = 0x3e01;    // callback type the engine does not report
constexpr DBIResult DBIERR_NOCURRSESSION = 0x2608;   // no current session
constexpr DBIResult DBIERR_ENGINEFAILED = 0x2701;    // the engine raised an error doing the call

// Callback types; only generic progress is reported.
enum CBType : std::uint32_t { cbGENPROGRESS = 23 };

// Replies of a callback.
enum CBRType : std::uint32_t { cbrUSEDEF = 0, cbrCONTINUE = 1, cbrABORT = 2 };

// The buffer of a generic progress report, in the engine's layout: percent done (-1 when unknown)
// and a NUL-terminated message of at most 127 characters.
struct CBPROGRESSDesc {
    std::int16_t iPercentDone;
    char szMsg[128];
};
static_assert(sizeof(CBPROGRESSDesc) == 130);

using pfDBICallBack = CBRType (*)(CBType ecbType, std::uintptr_t iClientData, void *pCbInfo);

// Registers `pfCb` for reports of type `ecbType` of the current session's operations (Sessions'
// CurrentSession); a null `pfCb` withdraws the registration. `hCursor` must be null (session-wide).
// Before each call the engine writes the report into `pCbBuf` (`iCbBufLen` >= 130). The callback runs
// on the thread that runs the operation; cbrABORT stops it with EDBEngineError "Operation aborted".
VANDRA_EXPORT DBIResult DbiRegisterCallBack(hDBICur hCursor, CBType ecbType, std::uintptr_t iClientData,
                                            std::uint16_t iCbBufLen, void *pCbBuf, pfDBICallBack pfCb);
// Makes the pending changes of an open cursor durable.
VANDRA_EXPORT DBIResult DbiSaveChanges(hDBICur hCursor);
// Writes the user name the engine works under (at most 14 characters and a NUL) to `pszNetUserName`,
// which must hold 15 characters.
VANDRA_EXPORT DBIResult DbiGetNetUserName(char *pszNetUserName);

// The engine's message for a result code.
VANDRA_EXPORT QString DbiErrorMessage(DBIResult result);
// The data layer's error check: throws EDBEngineError (message and code) for a non-zero result.
VANDRA_EXPORT void Check(DBIResult result);
