#pragma once

#include <QString>

// Turns the few HTML entities the server may leave in message text back into
// characters. The steps run in a fixed order, so "&amp;quot;" ends as a double
// quote while "&amp;lt;" stays "&lt;"; no other entity is touched.
QString decodeMessageHtmlEntities(const QString &text);
