#pragma once

#include "errors.h"

#include <QString>
#include <QUrl>

// Addresses that come from outside the app (the service's answers and redirects, the
// version file, a stored setting) are fetched, played, shown or handed to the desktop's
// opener only once they pass this one check. Any other scheme can make the desktop run a
// program (smb:, ms-msdt:, a .desktop file behind file:) or make a viewer read a local
// file, and plain http gives the bytes away in clear.
namespace safe_address {

// A refused address; its text tells the user what happened.
class UnsafeAddress : public PelloriaError {
public:
    using PelloriaError::PelloriaError;
};

// Why `address` may not be used, or an empty text when it may: it must be an absolute
// https URL with a host and no user name or password (which could dress another host up
// as a trusted one), written without spaces, control characters or backslashes.
[[nodiscard]] QString refusal(const QString& address);

// `address` as a URL when it passes; throws UnsafeAddress otherwise.
[[nodiscard]] QUrl checked(const QString& address);
[[nodiscard]] QUrl checked(const QUrl& address);

} // namespace safe_address
