/*
 * Gives the abstract invite holder its out-of-line destructor and meta-object code.
 */
#include "domain/services/pending_invite_links.h"

PendingInviteLinks::~PendingInviteLinks() = default;

#include "moc_pending_invite_links.cpp"
