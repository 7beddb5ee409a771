/*
 * Puts the share sheet on a transparent page and runs the event loop around it.
 */
#include "share/share_app.h"

#include "share/share_sheet.h"
#include "theme_choice.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ShareApp::ShareApp(QWidget* parent) : QWidget(parent) {
    setObjectName(u"shareApp"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The parent owns the sheet, which sizes itself to it without a layout.
    new ShareSheet(this);
}

namespace app {

int shareMain(QWidget* window) {
    // Blocks until the load has finished, before ShareApp is built.
    QCoro::waitFor(ThemeChoice::load());
    theme::install();
    window->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ShareApp(window));
    window->show();
    return QApplication::exec();
}

} // namespace app
