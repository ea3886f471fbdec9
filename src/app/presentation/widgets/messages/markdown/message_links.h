#pragma once

#include <QString>

// Only web and mail addresses open from a message; any other scheme
// (javascript:, file:, custom app schemes) does nothing.
bool isOpenableMessageLink(const QString &address);

// Opens the address in the system's application for it when it is openable;
// otherwise, or when the system refuses, nothing happens.
void openMessageLink(const QString &address);
