#pragma once

#include <QString>

#include <functional>

// The keychain library is used through a module of the program, loaded the
// first time an item has to be read, written or deleted: with libsecret it
// brings gio, gobject, gcrypt and more, which a signed-out start never needs.
struct KeychainOutcome
{
    enum class Kind { done, notFound, failed };
    Kind kind = Kind::failed;
    QString text;  // the value read
    QString error; // the library's own text, when not done
};

using KeychainDone = std::function<void(const KeychainOutcome &)>;

// Each call starts one job of the library for one item of `service` and
// reports on the event loop, never before it returns. Items are never kept in
// a plain file when the library has no secure store.
struct KeychainModuleFunctions
{
    void (*read)(const QString &service, const QString &key, KeychainDone done);
    void (*write)(const QString &service, const QString &key, const QString &value, KeychainDone done);
    void (*remove)(const QString &service, const QString &key, KeychainDone done);
};

// The module's entry point.
extern "C" const KeychainModuleFunctions *quorvelinKeychainModule();
