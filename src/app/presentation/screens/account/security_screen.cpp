/*
 * Puts SecurityContent into a titled page and owns the sessions provider, of which the content
 * gets only a plain pointer.
 */
#include "presentation/screens/account/security_screen.h"

#include "presentation/providers/sessions_provider.h"
#include "presentation/screens/account/security_content.h"

SecurityScreen::SecurityScreen(std::unique_ptr<SessionsProvider> sessions, QWidget *parent)
    : AppBarPage(QStringLiteral("Безопасность"), parent)
    , _sessions(std::move(sessions))
{
    setObjectName(QStringLiteral("securityScreen"));
    _content = new SecurityContent(_sessions.get(), this);
    setBody(_content);
}

SecurityScreen::~SecurityScreen()
{
    // Runs before the member itself is destroyed; a null provider is allowed.
    if (_sessions)
        _sessions->dispose();
}

#include "moc_security_screen.cpp"
