/*
 * Defines the logging categories with QtInfoMsg as the default threshold, so info lines are
 * enabled and debug lines need a rule to appear.
 */
#include "core/logging/log_categories.h"

Q_LOGGING_CATEGORY(lcCore, "quorvelin.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDomain, "quorvelin.domain", QtInfoMsg)
Q_LOGGING_CATEGORY(lcData, "quorvelin.data", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPresentation, "quorvelin.presentation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMain, "quorvelin.main", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCalls, "quorvelin.calls", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMedia, "quorvelin.media", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHost, "quorvelin.host", QtInfoMsg)
