#pragma once

#include "errors.h"

#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

// An error raised by a platform channel: a code and an optional message.
class ChannelException : public PelloriaError {
public:
    ChannelException(QString code, std::optional<QString> message)
        : PelloriaError(message.value_or(code)), code(std::move(code)), channelMessage(std::move(message)) {}
    QString code;
    std::optional<QString> channelMessage;
};

// The call reached a channel for which this host registered no native side.
class MissingHandlerException : public ChannelException {
public:
    MissingHandlerException(const QString& method, const QString& channel)
        : ChannelException(QStringLiteral("MISSING_HANDLER"),
                           QStringLiteral("No implementation found for method %1 on channel %2")
                               .arg(method, channel)) {}
};

// A named method channel to native code. Phone builds answer "org.pelloria/engine" and
// "org.pelloria/share" natively; this desktop host registers no handler, so calls fail
// with MissingHandlerException and the callers' error paths run. Tests may install a
// handler to exercise how answers are read.
class MethodChannel {
public:
    using Handler = std::function<QVariant(const QString& method, const QVariant& arguments)>;

    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    [[nodiscard]] const QString& name() const { return m_name; }

    [[nodiscard]] QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // Installs (or with an empty handler removes) the native side of a channel.
    static void setHandler(const QString& channel, Handler handler);

private:
    QString m_name;
};
