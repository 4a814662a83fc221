// The dialog's string type: UTF-16 code units held in shared chunked
// storage (one byte a unit while they fit Latin-1), so that a control can
// show the very same storage, copies cost nothing and appends never move
// the text. It remembers whether it was only appended to, so that the data
// exchange can hand a control just the new tail.
#pragma once

#include "textstore.h"

#include <QString>
#include <QStringView>
#include <atomic>

namespace fw {

class String {
public:
    String() : m_epoch(NextEpoch()) {}
    String(const QString& s) : m_text(s), m_epoch(NextEpoch()) {}
    String(const char16_t* s) : String(QString::fromUtf16(s)) {}
    // Takes the storage itself, no copy.
    explicit String(const SharedText& t) : m_text(t), m_epoch(NextEpoch()) {}
    String(const String& o) : m_text(o.m_text), m_epoch(NextEpoch()) {}
    String& operator=(const String& o)
    {
        if (this != &o) {
            m_text = o.m_text;
            m_epoch = NextEpoch();
        }
        return *this;
    }
    String& operator=(const QString& s)
    {
        m_text = SharedText(s);
        m_epoch = NextEpoch();
        return *this;
    }
    String& operator=(const char16_t* s) { return *this = QString::fromUtf16(s); }

    // Appending keeps the epoch: whoever saw the old text may take the tail.
    String& operator+=(QStringView s)
    {
        m_text.append(s);
        return *this;
    }
    String& operator+=(const QString& s) { return *this += QStringView(s); }
    String& operator+=(QChar c)
    {
        const char16_t u = c.unicode();
        m_text.append(&u, 1);
        return *this;
    }
    void AppendLatin1(const char* bytes, qsizetype n) { m_text.appendLatin1(bytes, n); }

    void Empty() { *this = QString(); }
    bool IsEmpty() const { return m_text.isEmpty(); }
    qsizetype GetLength() const { return qsizetype(m_text.size()); }

    // The storage, to be shown or read piece by piece without a copy.
    const SharedText& shared() const { return m_text; }
    // A contiguous copy of the text, made on demand: for short texts (the
    // send area) and for checks, never on the path of a growing text.
    QString str() const { return m_text.toString(); }
    QString Mid(qsizetype from, qsizetype to) const { return m_text.mid(from, to); }

    // Copies up to `max` code units from position `from` into `out` and
    // returns how many it copied: lets a writer stream a long text in
    // pieces.
    qsizetype CopyUnits(qsizetype from, char16_t* out, qsizetype max) const
    {
        return qsizetype(m_text.copyUnits(from, out, max));
    }

    // Changes with every assignment, never with an append. Values are
    // unique across all strings of the process.
    quint64 Epoch() const { return m_epoch; }

    bool operator==(const String& o) const { return m_text == o.m_text; }
    bool operator==(const QString& o) const { return m_text == QStringView(o); }

private:
    static quint64 NextEpoch()
    {
        static std::atomic<quint64> counter{0};
        return ++counter;
    }

    SharedText m_text;
    quint64 m_epoch;
};

} // namespace fw
