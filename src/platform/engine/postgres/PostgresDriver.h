// The POSTGRES driver: a PostgreSQL server (or any engine that speaks its protocol) through libpq.
//
// Alias parameters: "SERVER NAME" (host), "PORT", "DATABASE NAME", "USER NAME", and any libpq
// connection keyword written upper-case with spaces or underscores ("SSLMODE", "CONNECT TIMEOUT",
// "APPLICATION_NAME", "OPTIONS", "PASSFILE"...). There is no password parameter: a "PASSWORD" entry is
// refused. The password comes beside the parameters (a login of the database component: its prompt,
// OnLogin or a run-time parameter), else from libpq's password file or environment, or, when the
// server asks for one and none is known, from the installed InteractionHandler's login prompt. It is
// never stored, and the memory that held it is overwritten once the connect is done.
#pragma once

#include "platform/engine/Driver.h"

namespace vandra::engine {

// Registers "POSTGRES" with the driver registry.
VANDRA_EXPORT void registerPostgresDriver();

// The driver's connect function (what the registry calls); throws EDatabaseError for bad parameters
// and EDBEngineError (with SQLSTATE) when the server cannot be reached or refuses the login.
VANDRA_EXPORT std::unique_ptr<Connection> connectPostgres(const QMap<QString, QString> &params);
// The same with a password for this connect (empty: none). A password the server refuses is an error
// (SQLSTATE 28P01); the prompt is not asked again.
VANDRA_EXPORT std::unique_ptr<Connection> connectPostgres(const QMap<QString, QString> &params, const QString &password);

} // namespace vandra::engine
