// A capture file read back as the manual tells its reader to: a stamped
// line starts with "[time] ", a marker line with "*** ", or with "+*** "
// when the LF before it was added to end the board's unfinished line.
// Gives the file as a list of "data:<bytes>" (the bytes between two
// markers, stamps taken off) and "marker:<word and device>" entries, and
// "error:..." where the file breaks those rules.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace capturefile {

inline QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Readable in a failed comparison; every byte kept.
inline QString Data(const QByteArray& bytes)
{
    QString out = QStringLiteral("data:");
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

inline QString Marker(const QString& text) { return QStringLiteral("marker:") + text; }

// `stamped`: whether the file starts stamped (recording began with time
// stamps on) or as raw bytes (they were switched on later).
inline QStringList Parse(const QByteArray& file, bool stamped)
{
    static const QRegularExpression stamp(
        QStringLiteral(R"(\A\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )"));
    static const QRegularExpression marker(
        QStringLiteral(R"(\A\*\*\* (.+) \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \*\*\*\z)"));
    QStringList out;
    QByteArray data;
    auto isMarker = [&](qsizetype at) {
        return (at == 0 || file[at - 1] == '\n')
               && (file.mid(at, 4) == "*** " || file.mid(at, 5) == "+*** ");
    };
    qsizetype pos = 0;
    while (pos < file.size()) {
        if (isMarker(pos)) {
            const bool plus = file[pos] == '+';
            if (plus) {
                if (!data.endsWith('\n'))
                    return out << QStringLiteral("error: \"+***\" without the LF before it");
                data.chop(1);
            } else if (!data.isEmpty() && !data.endsWith('\n')) {
                return out << QStringLiteral("error: a marker after an unfinished line without \"+\"");
            }
            if (!data.isEmpty())
                out << Data(data);
            data.clear();
            const qsizetype lf = file.indexOf('\n', pos);
            if (lf < 0)
                return out << QStringLiteral("error: a marker line without its LF");
            const QString line = QString::fromUtf8(file.mid(pos + (plus ? 1 : 0), lf - pos - (plus ? 1 : 0)));
            const QRegularExpressionMatch m = marker.match(line);
            if (!m.hasMatch())
                return out << QStringLiteral("error: malformed marker ") + line;
            out << Marker(m.captured(1));
            stamped = !m.captured(1).startsWith(QStringLiteral("停止加时间戳"));
            pos = lf + 1;
            continue;
        }
        if (stamped) {
            const QByteArray head = file.mid(pos, 26);
            if (!stamp.match(QString::fromLatin1(head)).hasMatch())
                return out << QStringLiteral("error: a line without its stamp at ") + QString::number(pos);
            pos += head.size();
            const qsizetype lf = file.indexOf('\n', pos);
            const qsizetype end = lf < 0 ? file.size() : lf + 1;
            data += file.mid(pos, end - pos);
            pos = end;
            continue;
        }
        qsizetype next = pos + 1;
        while (next < file.size() && !isMarker(next))
            ++next;
        data += file.mid(pos, next - pos);
        pos = next;
    }
    if (!data.isEmpty())
        out << Data(data);
    return out;
}

} // namespace capturefile

// Entry by entry, so that a failure names the first entry that differs.
#define CAPTURE_COMPARE(actual, expected)                                  \
    do {                                                                   \
        const QStringList a_ = (actual), e_ = (expected);                  \
        for (qsizetype i_ = 0; i_ < qMin(a_.size(), e_.size()); ++i_)      \
            QCOMPARE(a_[i_], e_[i_]);                                      \
        QCOMPARE(a_.size(), e_.size());                                    \
    } while (false)
