/*
 * Settles name clashes on upload by pairing a folder listing with a dialog. The object built here
 * is given two coroutines: one fetches the names already present in a destination, the other puts
 * a single clash to the user and returns the choice, plus a flag that extends it to the rest of
 * the batch. A dialog that ends without a button press counts as a skip, so replacing always takes
 * a click.
 */
#include "screens/files/upload_conflict.h"

#include "widgets/button.h"
#include "widgets/labelled_switch.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace upload_conflict {

std::shared_ptr<UploadConflicts> asking(QWidget* screen, Api api) {
    // Held weakly, because the returned object can outlive the screen it asks over.
    QPointer<QWidget> guard(screen);
    // A coroutine lambda keeps its captures in the closure, not in its own frame, so the closure
    // has to stay alive while a listing is suspended.
    auto lister = [api](QString destination) -> QCoro::Task<QStringList> {
        // The listing takes a prefix: "Work/Reports" becomes "Work/Reports/", while the root stays
        // empty rather than turning into "/".
        QString prefix = destination.isEmpty() ? destination : destination + u'/';
        const QList<DriveItem> items = co_await api.list(std::move(prefix));
        QStringList names;
        names.reserve(items.size());
        for (const DriveItem& item : items)
            names.append(item.name);
        co_return names;
    };
    auto asker = [guard](QString name, QString destination,
                         bool batch) -> QCoro::Task<UploadConflicts::Answer> {
        // The screen went away while the batch was being queued: leave the rest out rather
        // than replace anything unasked.
        if (!guard) co_return UploadConflicts::Answer{ConflictChoice::Skip, true};
        co_return co_await ask(guard, std::move(name), std::move(destination), batch);
    };
    return std::make_shared<UploadConflicts>(std::move(lister), std::move(asker));
}

QCoro::Task<UploadConflicts::Answer> ask(QWidget* from, QString name, QString destination,
                                         bool batch) {
    // Only the last segment is shown: in "Work/Reports" the slash is at 4, so the text from 5 on
    // is "Reports". Without a slash lastIndexOf gives -1, and mid(0) keeps the whole name.
    const QString folder =
        destination.isEmpty() ? u"My files"_s : destination.mid(destination.lastIndexOf(u'/') + 1);
    // Shared with the click handlers, which hold their own copies and so never depend on this
    // coroutine's locals.
    auto choice = std::make_shared<ConflictChoice>(ConflictChoice::Skip);
    auto forAll = std::make_shared<bool>(false);
    const bool chosen = co_await ui::showDialog(
        from, u"\u201C%1\u201D already exists"_s.arg(name),
        [&](QVBoxLayout* body, QHBoxLayout* buttons, std::function<void(bool)> finish) {
            auto* text = new ui::Text(
                u"%1 already holds an item with this name. Replace it, keep both (the new "
                u"file gets a number), or skip this file?"_s.arg(folder),
                14, 400, ui::Role::Muted);
            text->setWordWrap(true);
            text->setObjectName(u"dialogMessage"_s);
            body->addWidget(text);
            ui::LabelledSwitch* all = nullptr;
            if (batch) {
                body->addSpacing(12);
                all = new ui::LabelledSwitch(u"Do this for all"_s);
                all->setObjectName(u"conflictForAll"_s);
                all->setAccessibleName(u"Do this for all"_s);
                body->addWidget(all);
            }
            const auto add = [&](const QString& label, ui::Button::Variant variant,
                                 const QString& objectName, ConflictChoice value) {
                auto* button = new ui::Button(label, variant);
                button->setObjectName(objectName);
                button->setAccessibleName(label);
                buttons->addWidget(button);
                // Captures by value, since the click comes after this builder and its locals are
                // gone. Both results are written before finish, as they are read once the dialog
                // reports back; without a batch there is no switch and the flag stays false.
                QObject::connect(button, &QPushButton::clicked, button,
                                 [choice, forAll, all, finish, value] {
                                     *choice = value;
                                     *forAll = all && all->isChecked();
                                     finish(true);
                                 });
                return button;
            };
            add(u"Skip"_s, ui::Button::Variant::Text, u"conflictSkip"_s, ConflictChoice::Skip);
            // Watched weakly because the focus is set from a later event loop turn, when the
            // dialog may already be closed.
            QPointer<ui::Button> keep = add(u"Keep both"_s, ui::Button::Variant::Outlined,
                                            u"conflictKeepBoth"_s, ConflictChoice::KeepBoth);
            add(u"Replace"_s, ui::Button::Variant::Filled, u"conflictReplace"_s,
                ConflictChoice::Replace);
            // The choice that loses nothing takes the focus once the dialog is up.
            QTimer::singleShot(0, keep, [keep] {
                if (keep) keep->setFocus(Qt::OtherFocusReason);
            });
        });
    // Dismissed (Escape, a click beside it, the window closing): this file is left out.
    if (!chosen) co_return UploadConflicts::Answer{ConflictChoice::Skip, false};
    co_return UploadConflicts::Answer{*choice, *forAll};
}

} // namespace upload_conflict
