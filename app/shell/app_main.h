#pragma once

#include <QStringList>

class QWidget;

namespace app {

// The application's entry point: the host hands over its main window (hidden) and its
// command-line arguments; the application runs its start-up steps and then the event loop.
int main(QWidget* window, const QStringList& arguments);

// The start-up steps alone, in their fixed order, without the event loop (tests run the
// app inside their own loop). Returns an error text, or "" on success.
QString startUp(QWidget* window, const QStringList& arguments);

// Shows, as a message in `window`, each browser or file manager that could not start.
void showOpenerFailures(QWidget* window);

} // namespace app
