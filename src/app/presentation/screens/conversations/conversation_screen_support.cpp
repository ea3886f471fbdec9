/*
 * Pops the page only while its navigator has it on top; otherwise it does nothing.
 */
#include "presentation/screens/conversations/conversation_screen_support.h"

#include "presentation/widgets/ui_kit/app_navigator.h"

void closeConversationPage(QWidget *page)
{
    if (AppNavigator *navigator = AppNavigator::of(page); navigator && navigator->currentPage() == page)
        navigator->pop();
}
