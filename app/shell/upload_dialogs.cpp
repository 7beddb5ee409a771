#include "shell/upload_dialogs.h"

#include "ui/completion.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Opens `dialog` window-modal and waits for it to close; the chosen paths, or none when
// it was cancelled or went away.
QCoro::Task<QStringList> runDialog(QFileDialog* dialog) {
    const Completion<QStringList> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        answer.complete(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer.complete({}); });
    dialog->open();
    co_return co_await answer.wait();
}

QFileDialog* makeDialog(const QString& title) {
    auto* dialog = new QFileDialog(QApplication::activeWindow(), title,
                                   QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    dialog->setObjectName(u"uploadDialog"_s);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

} // namespace

QCoro::Task<QStringList> DialogUploadPicker::pickFiles() {
    QFileDialog* dialog = makeDialog(u"Upload files"_s);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> DialogUploadPicker::pickFolder() {
    QFileDialog* dialog = makeDialog(u"Upload folder"_s);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = co_await runDialog(dialog);
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}
