#pragma once

#include "shared/Error.h"

#include <QString>

class QNetworkReply;

// How a failed network transfer is told to the user: domain "QNetworkReply", code the reply's error,
// and in Korean a sentence that says what failed, followed by the system's own words.
namespace NetworkReplyError {

inline const QString domain = QStringLiteral("QNetworkReply");

Error of(const QNetworkReply& reply);
// The request ran past its time limit.
Error timeout();
// The transfer broke off after the answer began.
Error cut();

} // namespace NetworkReplyError
