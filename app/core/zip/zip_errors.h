#pragma once

#include "errors.h"

// A ZIP archive or entry the reader cannot use: not a ZIP, damaged, too big, an unsupported
// method, or a download address the server refused. The message is shown as is.
class ZipException : public PelloriaError {
public:
    using PelloriaError::PelloriaError;
};

// The password of an encrypted entry is missing or wrong. A type of its own, so that the
// caller can ask for the password again instead of showing an error.
class WrongPassword : public PelloriaError {
public:
    WrongPassword() : PelloriaError(QStringLiteral("Wrong password")) {}
};
