/*
 * Decodes two kinds of control setup data, binary records and tagged text, by walking a byte
 * offset forward with a check before each read. Both parsers give everything or nothing, and the
 * lookup by control and message runs on the fully parsed list.
 */
#include "dlginit.h"

namespace fw {

namespace {

// The caller must have checked that at + 1 is inside b. The uchar casts stop bytes from 0x80 up
// from sign-extending into the high bits.
unsigned ReadU16(const QByteArray& b, qsizetype at)
{
    return unsigned(uchar(b[at])) | (unsigned(uchar(b[at + 1])) << 8);
}

quint32 ReadU32(const QByteArray& b, qsizetype at)
{
    return quint32(ReadU16(b, at)) | (quint32(ReadU16(b, at + 2)) << 16);
}

} // namespace

std::vector<DialogInitEntry> ParseDialogInit(const QByteArray& record)
{
    std::vector<DialogInitEntry> entries;
    qsizetype at = 0;
    for (;;) {
        if (record.size() - at < 2)
            return {};  // no end mark
        const unsigned id = ReadU16(record, at);
        // Tested before the 8-byte header check, since the end mark is just two bytes; bytes after
        // it are ignored.
        if (id == 0)
            return entries;
        if (record.size() - at < 8)
            return {};
        const UINT message = ReadU16(record, at + 2);
        const quint32 length = ReadU32(record, at + 4);
        at += 8;
        // Compared in 64 bits: a huge length must not wrap around.
        if (qint64(length) > qint64(record.size() - at))
            return {};
        // Ids are 16 bits; -1 (0xFFFF) is the id of controls without one.
        entries.push_back({int(qint16(quint16(id))), message, record.mid(at, qsizetype(length))});
        at += qsizetype(length);
    }
}

QByteArray DialogInitData(const QByteArray& record, int controlId, UINT message)
{
    // The first match wins, but damage anywhere before the end mark hides it.
    for (const DialogInitEntry& e : ParseDialogInit(record))
        if (e.controlId == controlId && e.message == message)
            return e.data;
    return {};
}

bool ParseTaggedProperties(const QByteArray& data, TaggedProperties& out)
{
    out.clear();
    TaggedProperties found;
    qsizetype at = 0;
    while (at < data.size()) {
        if (data[at] != '<')
            return false;
        const qsizetype close = data.indexOf('>', at + 1);
        if (close < 0)
            return false;
        const QByteArray name = data.mid(at + 1, close - at - 1);
        if (name.isEmpty() || name.contains('<') || name.contains('/'))
            return false;
        const QByteArray endTag = "</" + name + '>';
        // The value runs to the first matching end tag, so "<A>x<B></A>" gives A the value "x<B>".
        const qsizetype end = data.indexOf(endTag, close + 1);
        if (end < 0)
            return false;
        found.emplace_back(QString::fromUtf8(name),
                           QString::fromUtf8(data.mid(close + 1, end - close - 1)));
        at = end + endTag.size();
    }
    out = std::move(found);
    return true;
}

} // namespace fw
