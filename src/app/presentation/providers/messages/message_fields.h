#pragma once

#include "domain/entities/message.h"

#include <QList>

// Comparisons of message fields by their full content: the records' own
// equality looks only at ids or keys, which cannot tell a status or a count
// change apart.
namespace message_fields {

template <typename T> bool sameContent(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].toJson() != b[i].toJson())
            return false;
    }
    return true;
}

// Puts back, in `current`, the fields that a refused local change (from
// `before` to `changed`) set, but only those nothing else has changed since,
// and never the content of a message the server deleted meanwhile.
Message rollBack(const Message &current, const Message &before, const Message &changed, bool deletedByServer);

} // namespace message_fields
