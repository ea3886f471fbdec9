#pragma once

#include <QLoggingCategory>

// One category per layer, so a developer can silence a layer's console lines
// with QT_LOGGING_RULES (for example "quorvelin.data.info=false"). The lines
// keep their own format; the category only decides whether they are written.
// Debug output (a line per frame or event) is off unless a rule turns it on,
// for example "quorvelin.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcDomain)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcPresentation)
Q_DECLARE_LOGGING_CATEGORY(lcMain)
// The call holder and its helpers, and the media engine under them.
Q_DECLARE_LOGGING_CATEGORY(lcCalls)
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
// The host program around the library.
Q_DECLARE_LOGGING_CATEGORY(lcHost)
