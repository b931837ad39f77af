#pragma once

#include <QUrl>

// Tokens and keys travel only over https, or over plain http to this machine (the local backend).
bool isSecureOrLoopback(const QUrl& url);
