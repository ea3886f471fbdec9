#pragma once

#include "domain/repositories/message_repository.h"

#include <memory>

// The server-side message search. Registered with the messages area so the
// search screens find it; its query language and request come with them.
class SearchMessagesUseCase
{
public:
    explicit SearchMessagesUseCase(std::shared_ptr<MessageRepository> repository)
        : _repository(std::move(repository))
    {
    }

private:
    std::shared_ptr<MessageRepository> _repository;
};
