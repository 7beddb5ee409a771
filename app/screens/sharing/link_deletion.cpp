/*
 * Asks for confirmation, then deletes one share link through the service and tells the caller
 * whether that succeeded.
 */
#include "screens/sharing/link_deletion.h"

#include "task_util.h"
#include "widgets/overlay.h"

#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace share_links {

QCoro::Task<bool> confirmAndDelete(QWidget* from, Api api, QString id, QString opens) {
    QPointer<QWidget> self(from);
    const bool yes = co_await util::confirm(
        from, u"Delete this link?"_s,
        u"Anyone who has it will no longer be able to open %1."_s.arg(opens), u"Delete"_s, true);
    // The widget may go during either wait, so it is tested before the request and again before
    // the toast.
    if (!self || !yes) co_return false;
    try {
        co_await api.deleteShareLink(id);
    } catch (...) {
        if (self) util::toast(self, errorText(std::current_exception()));
        co_return false;
    }
    co_return true;
}

} // namespace share_links
