#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

typedef struct _GstElement GstElement;

// GStreamer is started once, on first use; the elements calls need are
// checked before a call is offered.
bool ensureGstreamer();
// A new element of `factory`; throws MediaEngineError naming a missing one.
GstElement *makeElement(const char *factory, const char *name = nullptr);
// Whether the registry knows the element factory.
bool mediaElementExists(const QString &name);
// The elements without which no call can run, in one list.
const QStringList &requiredMediaElements();
// None when everything is installed; else the text to show and log, naming
// the missing elements and the packages that bring them.
std::optional<QString> missingMediaElementsError(
    const std::function<bool(const QString &)> &exists = mediaElementExists);
