#pragma once

#include <QString>

// Text from the server shown as a name, a label or a command, with the
// bidirectional controls (embeddings, overrides, isolates and the direction
// marks) removed: otherwise "/\u202Eevil" reads as "/live" on screen and a
// name can turn around whatever is drawn after it.
QString displayText(const QString &text);

// Whether `text` holds any of those controls.
bool hasBidiControls(const QString &text);
