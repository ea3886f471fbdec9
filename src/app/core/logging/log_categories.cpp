#include "core/logging/log_categories.h"

Q_LOGGING_CATEGORY(lcCore, "quorvelin.core")
Q_LOGGING_CATEGORY(lcDomain, "quorvelin.domain")
Q_LOGGING_CATEGORY(lcData, "quorvelin.data")
Q_LOGGING_CATEGORY(lcPresentation, "quorvelin.presentation")
Q_LOGGING_CATEGORY(lcMain, "quorvelin.main")
Q_LOGGING_CATEGORY(lcHost, "quorvelin.host")
