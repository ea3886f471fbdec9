#pragma once

#include <QString>

// What kind of failure an error is, for the code that decides what to do
// about it (retry, re-send, what to tell the user) without reading its text.
enum class ErrorKind {
    network, // the link is down or broke
    timeout, // no answer in time
    unauthorised, // not signed in, or the session was refused
    rateLimited, // too many requests for now
    tooLarge, // over a size limit
    invalid, // refused by a check before anything was sent
    refused, // the server answered no
    badReply, // an answer that cannot be read
    serverError, // the server failed
    unexpected, // anything else
};

// "network", "timeout", ... for logs and test names.
QString errorKindName(ErrorKind kind);
