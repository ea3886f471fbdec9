#pragma once

#include "domain/entities/interactive_action.h"

#include <QCoro/QCoroTask>

// Clicks and form submissions of bot messages, posted over HTTPS. Failures are
// thrown as ApiException kinds.
class IntegrationInteractiveRepository
{
public:
    virtual ~IntegrationInteractiveRepository() = default;

    // "/api/v1/integration/button_click"
    [[nodiscard]] virtual QCoro::Task<ButtonClickResponse> clickButton(ButtonClickRequest request) = 0;
    // "/api/v1/integration/modal_submit"
    [[nodiscard]] virtual QCoro::Task<ButtonClickResponse> submitModal(ModalSubmitRequest request) = 0;
};
