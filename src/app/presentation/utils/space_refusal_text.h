#pragma once

#include <QString>

// The user's words for a refused change of a space's tags or invite links:
// the server's codes and the messages the requests make of them become
// Russian; anything unknown is shown as it came.
QString spaceRefusalText(const QString &message);
