#pragma once

class QUrl;

// An address the app may fetch from or send to: https anywhere, plain http
// only to this machine (localhost or a loopback address).
bool isHttpsOrLoopback(const QUrl &url);
