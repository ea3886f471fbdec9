#pragma once

#include "local_server/server_state.h"

#include <QString>

#include <optional>

// The state file: read once at start, replaced as a whole after changes. A
// write goes to a temporary file in the same folder that is then renamed over
// the old one, so a crash leaves either the old state or the new, never half.
namespace local_server::state_file {

struct Loaded
{
    std::optional<ServerState> state; // none: there is no file yet
    QString error; // set when the file exists but cannot be used
};

Loaded load(const QString &path);
// Returns an error text, empty on success.
QString save(const QString &path, const ServerState &state);

} // namespace local_server::state_file
