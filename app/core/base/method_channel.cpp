/*
 * Keeps one process-wide table from channel name to handler, shared by all MethodChannel objects.
 * A call runs the registered handler directly inside the coroutine, and a name without one raises
 * MissingHandlerException.
 */
#include "method_channel.h"

#include <QHash>

namespace {
QHash<QString, MethodChannel::Handler>& handlers() {
    static QHash<QString, MethodChannel::Handler> h;
    return h;
}
} // namespace

void MethodChannel::setHandler(const QString& channel, Handler handler) {
    if (handler) handlers().insert(channel, std::move(handler));
    else handlers().remove(channel);
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    const auto it = handlers().constFind(m_name);
    if (it == handlers().constEnd()) throw MissingHandlerException(method, m_name);
    co_return (*it)(method, arguments);
}
