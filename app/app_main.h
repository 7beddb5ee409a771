#pragma once

#include <QStringList>

class QWidget;

namespace app {

// The application's entry point: the host hands over its main window (hidden) and its
// command-line arguments; the application runs its start-up steps and then the event loop.
int main(QWidget* window, const QStringList& arguments);

} // namespace app
