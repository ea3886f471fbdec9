/*
 * Keeps a list of guest invite links in step with the server by two routes: replies to its own
 * requests and claim events from the bus. Loading, creating and revoking follow one pattern: set a
 * busy mark, clear the error, emit changed, await the use case, then apply the reply and emit
 * again. After each await a QPointer tells whether the provider still exists before its members
 * are used. Failures become fixed user-facing texts, not the server's wording.
 */
#include "presentation/providers/guest_invite_provider.h"

#include "core/errors/api_exception.h"
#include "domain/events/voice_server_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"

#include <QPointer>

GuestInviteProvider::GuestInviteProvider(EventBus &bus, UseCases useCases, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
{
    // The subscription is kept so that dispose can cancel it ahead of destruction.
    _claims = bus.on<InviteClaimedEvent>(
        [this](const InviteClaimedEvent &event) { onInviteClaimed(event.inviteToken, event.usesCount, event.status); },
        this);
}

GuestInviteProvider::~GuestInviteProvider() = default;

void GuestInviteProvider::dispose()
{
    if (_claims)
        _claims->cancel();
}

QCoro::Task<> GuestInviteProvider::loadLinks(QString roomId)
{
    QPointer<GuestInviteProvider> self(this);
    _isLoading = true;
    _error.reset();
    emit changed();
    const Result<QList<GuestInviteLinkEntity>> listed = co_await _useCases.list->execute(roomId);
    if (!self)
        co_return;
    // A failed load leaves the previous links in place and only sets the error.
    if (listed.isSuccess())
        _links = *listed.data();
    else
        _error = QStringLiteral("Не удалось загрузить ссылки");
    _isLoading = false;
    emit changed();
}

QCoro::Task<> GuestInviteProvider::generateLink(RtcRepository::InviteLinkRequest request)
{
    // A call made while another is running ends here without an error or a signal.
    if (_isGenerating)
        co_return;
    QPointer<GuestInviteProvider> self(this);
    _isGenerating = true;
    _error.reset();
    emit changed();
    const Result<GuestInviteLinkEntity> made = co_await _useCases.generate->execute(request);
    if (!self)
        co_return;
    if (made.isSuccess()) {
        // The new link goes in front: with A and B listed, creating C gives C, A, B.
        QList<GuestInviteLinkEntity> links { *made.data() };
        links.append(_links);
        _links = links;
    } else {
        const ApiException &error = made.error();
        const QString text = error.toString();
        // The type is tested before the text, so a rate limit gets its own message whatever its
        // text says. The text tests are case-sensitive and the first match wins.
        if (dynamic_cast<const RateLimitException *>(&error))
            _error = QStringLiteral("Превышен лимит создания ссылок. Попробуйте позже.");
        else if (text.contains(QLatin1String("PERMISSION_DENIED")) || text.contains(QLatin1String("permission")))
            _error = QStringLiteral("Недостаточно прав для создания ссылок");
        else if (text.contains(QLatin1String("NOT_FOUND")))
            _error = QStringLiteral("Комната не найдена");
        else
            _error = QStringLiteral("Не удалось создать ссылку");
    }
    _isGenerating = false;
    emit changed();
}

QCoro::Task<> GuestInviteProvider::revokeLink(QString inviteToken)
{
    // Busy marks are kept per token, so different links can be revoked side by side while a repeat
    // for the same one is ignored.
    if (_revoking.contains(inviteToken))
        co_return;
    QPointer<GuestInviteProvider> self(this);
    _revoking.insert(inviteToken);
    _error.reset();
    emit changed();
    const VoidResult revoked = co_await _useCases.revoke->execute(inviteToken);
    if (!self)
        co_return;
    if (revoked.isSuccess()) {
        QList<GuestInviteLinkEntity> links;
        for (const GuestInviteLinkEntity &link : std::as_const(_links)) {
            if (link.inviteToken() != inviteToken)
                links.append(link);
        }
        _links = links;
    } else {
        _error = QStringLiteral("Не удалось отозвать ссылку");
    }
    // Taken out after a failure too, or the link could never be revoked again.
    _revoking.remove(inviteToken);
    emit changed();
}

void GuestInviteProvider::onInviteClaimed(const QString &inviteToken, int usesCount, const QString &status)
{
    // The change is made on a copy and stored only on a match, so a claim for an unlisted link
    // emits nothing. The event's count replaces the old one: 2 uses and an event saying 3 give 3,
    // not 5.
    QList<GuestInviteLinkEntity> links = _links;
    bool found = false;
    for (GuestInviteLinkEntity &link : links) {
        if (link.inviteToken() == inviteToken) {
            link = link.copyWith(status, usesCount);
            found = true;
        }
    }
    if (!found)
        return;
    _links = links;
    emit changed();
}

#include "moc_guest_invite_provider.cpp"
