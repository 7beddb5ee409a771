/*
 * Turns the arguments into start-up options and applies them before any widget is built, returning
 * 2 with the error on stderr when that fails. Otherwise it fills the host's window with a centred
 * label and runs the event loop.
 */
#include "app_main.h"

#include "config.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace app {

int main(QWidget* window, const QStringList& arguments) {
    const config::StartupOptions options = config::parseStartupOptions(arguments);
    if (const QString error = config::applyStartupOptions(options); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(QStringLiteral("Pelloria\n%1").arg(config::serviceOrigin()), window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // With --hidden the window stays unshown, but the event loop still runs.
    if (!options.rest.contains(QStringLiteral("--hidden"))) window->show();
    return QApplication::exec();
}

} // namespace app
