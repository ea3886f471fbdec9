#pragma once

#include <QCoro/QCoroTask>

#include <optional>

class AppDialog;
class QWidget;

// Asks whether an account that is pending deletion should be restored. A
// click outside the dialog does not close it.
class RestoreAccountDialog
{
public:
    // Opens the dialog over the window of `from`; true to restore, false when
    // declined, none when it closed in another way.
    [[nodiscard]] static QCoro::Task<std::optional<bool>> show(QWidget *from);
    // The dialog show() opens, built but not opened.
    static AppDialog *build();
};
