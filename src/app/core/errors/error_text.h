#pragma once

#include <QString>

#include <exception>

// Text form of any caught error: an API error's toString(), a plain error's
// "Exception: message", else what(). Used wherever an error is appended to a
// message or searched for words.
QString errorTextForm(const std::exception &error);
QString errorTextForm(const std::exception_ptr &error);
// Only the message: an API error's message, a plain error's message, else what().
QString errorMessage(const std::exception &error);
QString errorMessage(const std::exception_ptr &error);
