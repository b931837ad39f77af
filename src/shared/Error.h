#pragma once

#include <QString>

// A failure reported to the caller as a value: a domain named after the reporting type, a code
// (a small negative number, an HTTP status, or an enumeration case) and a user-readable description.
struct Error {
    QString domain;
    int code = 0;
    QString description;
    // The description in Korean where the failure has one: a detail from the system or the server that
    // has no translation follows a Korean sentence that says what failed.
    QString koreanDescription = {};

    QString localizedDescription(bool korean) const {
        return korean && !koreanDescription.isEmpty() ? koreanDescription : description;
    }

    static constexpr const char* cancellationDomain = "Cancellation";
    static Error cancellation() {
        return {QString::fromLatin1(cancellationDomain), 0, QStringLiteral("The operation was cancelled.")};
    }
    bool isCancellation() const { return domain == QLatin1String(cancellationDomain); }

    // "Domain Code=N "description"", in the spirit of how a platform error prints in a log line.
    QString debugDescription() const {
        return QStringLiteral("%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(description);
    }

    friend bool operator==(const Error&, const Error&) = default;
};
