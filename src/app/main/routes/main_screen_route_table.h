#pragma once

struct AppContexts;
class QWidget;

// The main screen of the signed-in application.
QWidget *buildMainScreen(AppContexts &contexts);
