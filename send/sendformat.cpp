/*
 * Reads typed text as hex bytes and words the message when that fails. ParseHexSend() cuts the
 * text at separators and hands each token to ReadToken(), which appends its bytes or refuses it.
 * The first refusal ends the reading, and its place and token go to HexSendMessage().
 */
#include "sendformat.h"

namespace {

bool IsSeparator(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u',';
}

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool AllHex(QStringView s)
{
    for (QChar c : s)
        if (HexValue(c.unicode()) < 0)
            return false;
    return true;
}

// Appends the bytes of one token; false when it is not one of the forms.
bool ReadToken(QStringView token, QByteArray* out)
{
    // A bare "0x" does not count as prefixed, so it fails below on the x instead of giving a byte
    // from no digits.
    const bool prefixed = token.size() > 2 && token[0] == u'0' && (token[1] == u'x' || token[1] == u'X');
    QStringView digits = prefixed ? token.mid(2) : token;
    if (!AllHex(digits))
        return false;
    // A prefix covers one byte: "0x0102" is refused while "0102" gives two bytes.
    if (prefixed && digits.size() > 2)
        return false;
    // A single digit is a whole byte: "F" gives 0x0F.
    if (digits.size() <= 2) {
        int value = 0;
        for (QChar c : digits)
            value = value * 16 + HexValue(c.unicode());
        out->append(char(value));
        return true;
    }
    if (digits.size() % 2 != 0)
        return false;
    for (qsizetype k = 0; k < digits.size(); k += 2)
        out->append(char(HexValue(digits[k].unicode()) * 16 + HexValue(digits[k + 1].unicode())));
    return true;
}

} // namespace

bool ParseHexSend(const QString& text, QByteArray* out, HexSendError* err)
{
    out->clear();
    out->reserve(text.size() / 2);
    // Positions count characters as a user sees them: a pair of surrogates is one.
    int position = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (IsSeparator(text[i].unicode())) {
            ++i;
            ++position;
            continue;
        }
        const qsizetype start = i;
        // In "01 zz" three characters come before the bad token, so it is reported at 4.
        const int startPosition = position + 1;
        while (i < text.size() && !IsSeparator(text[i].unicode())) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            ++i;
            ++position;
        }
        const QStringView token = QStringView(text).mid(start, i - start);
        if (!ReadToken(token, out)) {
            // Drops the bytes of the good tokens before this one, so that a partial message is not
            // sent.
            out->clear();
            if (err) {
                err->position = startPosition;
                err->token = token.toString();
            }
            return false;
        }
    }
    return true;
}

QString HexSendMessage(const HexSendError& err)
{
    // A long run is cut, so that the box stays readable.
    constexpr qsizetype kShown = 16;
    QString token = err.token;
    if (token.size() > kShown) {
        // Cuts at 15 instead of 16 when the cut would split a surrogate pair.
        const qsizetype keep = token[kShown - 1].isHighSurrogate() ? kShown - 1 : kShown;
        token = token.left(keep) + QChar(0x2026);
    }
    return QStringLiteral("十六进制发送无法读取第 %1 个字符处的“%2”")
        .arg(QString::number(err.position), token);
}
