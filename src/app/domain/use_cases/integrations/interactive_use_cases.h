/*
 * Declares the two interactive operations as classes with a virtual execute, so a subclass can
 * replace the request while callers keep the base type. Each holds only a shared repository
 * reference and takes its request by value.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/integration_interactive_repository.h"

#include <memory>

// Checks a click and posts it. Never throws.
class ClickInteractiveElementUseCase
{
public:
    explicit ClickInteractiveElementUseCase(std::shared_ptr<IntegrationInteractiveRepository> repository);
    // Virtual so that deleting a subclass through a base pointer runs the subclass destructor.
    virtual ~ClickInteractiveElementUseCase() = default;

    [[nodiscard]] virtual QCoro::Task<Result<ButtonClickResponse>> execute(ButtonClickRequest request);

private:
    std::shared_ptr<IntegrationInteractiveRepository> _repository;
};

// Checks a form submission and posts it. Never throws.
class SubmitInteractiveModalUseCase
{
public:
    explicit SubmitInteractiveModalUseCase(std::shared_ptr<IntegrationInteractiveRepository> repository);
    virtual ~SubmitInteractiveModalUseCase() = default;

    [[nodiscard]] virtual QCoro::Task<Result<ButtonClickResponse>> execute(ModalSubmitRequest request);

private:
    std::shared_ptr<IntegrationInteractiveRepository> _repository;
};
