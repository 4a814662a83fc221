// Reading the send area's text as hex bytes: tokens apart by spaces, tabs,
// line breaks or commas; each one or two hex digits, optionally after 0x
// or 0X, or an even run of digits read as pairs ("0102FF"). Either case.
#pragma once

#include <QByteArray>
#include <QString>

struct HexSendError {
    int position = 0;  // of the bad token's first character, from 1
    QString token;     // the bad token as typed
};

// The bytes of `text` into *out; false at the first bad token, with *out
// left empty and *err telling which. Separators alone give no bytes.
bool ParseHexSend(const QString& text, QByteArray* out, HexSendError* err);

// The message box text for a refused token.
QString HexSendMessage(const HexSendError& err);
