#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The main message list's scroll handling. Until the list exists nothing is
// attached, so every operation is safe to call and does nothing.
class MainScreenScrollMixin
{
public:
    void initScrollHandling() { _handling = true; }
    void disposeScrollHandling() { _handling = false; }
    bool isHandlingScroll() const { return _handling; }
    bool isListAttached() const { return false; }

    void scrollToBottom(bool animate = true) { Q_UNUSED(animate) }
    [[nodiscard]] QCoro::Task<> scrollToMessage(QString messageId)
    {
        Q_UNUSED(messageId)
        co_return;
    }
    [[nodiscard]] QCoro::Task<> scrollToAttention() { co_return; }

private:
    bool _handling = false;
};
