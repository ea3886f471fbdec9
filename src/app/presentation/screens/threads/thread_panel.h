#pragma once

#include "presentation/screens/threads/thread_pane_host.h"

#include <optional>

class Spinner;

// The open thread in the main screen's right-hand panel. It keeps the reply
// target of the thread it shows in that thread's draft when the thread
// changes or the panel goes away, and restores it on return.
class ThreadPanel : public ThreadPaneHost
{
    Q_OBJECT
public:
    static constexpr auto kLimitText = "Максимум 3 закреплённых треда. Открепите один из существующих.";

    explicit ThreadPanel(ThreadViewDependencies deps, QWidget *parent = nullptr);
    ~ThreadPanel() override;

    const std::optional<QString> &representedThreadId() const { return _representedThreadId; }
    bool isShowingProgress() const;

private:
    std::optional<PinTarget> pinTarget() const override;
    void rebuild() override;
    void closeThread() override;
    void onThreadChanged();
    void saveReplyContext();

    std::optional<QString> _representedThreadId;
    Spinner *_progress = nullptr;
};
