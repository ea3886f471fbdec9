#pragma once

#include "presentation/widgets/common/app_bar_page.h"

#include <memory>

class SecurityContent;
class SessionsProvider;

// "Безопасность": the devices signed in to the account. The page owns the
// devices holder it is given and disposes of it when it closes, so work that
// ends later shows nowhere.
class SecurityScreen : public AppBarPage
{
    Q_OBJECT
public:
    explicit SecurityScreen(std::unique_ptr<SessionsProvider> sessions, QWidget *parent = nullptr);
    ~SecurityScreen() override;

    SessionsProvider *sessions() const { return _sessions.get(); }
    SecurityContent *content() const { return _content; }

private:
    std::unique_ptr<SessionsProvider> _sessions;
    SecurityContent *_content = nullptr;
};
