// The dialog's string type: UTF-16 code units that append in amortised
// constant time and remember whether they were only appended to, so that
// the data exchange can hand a control just the new tail.
#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <atomic>

namespace fw {

class String {
public:
    String() : m_epoch(NextEpoch()) {}
    String(const QString& s) : m_data(s), m_epoch(NextEpoch()) {}
    String(const char16_t* s) : m_data(QString::fromUtf16(s)), m_epoch(NextEpoch()) {}
    String(const String& o) : m_data(o.m_data), m_epoch(NextEpoch()) {}
    String& operator=(const String& o)
    {
        if (this != &o) {
            m_data = o.m_data;
            m_epoch = NextEpoch();
        }
        return *this;
    }
    String& operator=(const QString& s)
    {
        m_data = s;
        m_epoch = NextEpoch();
        return *this;
    }
    String& operator=(const char16_t* s) { return *this = QString::fromUtf16(s); }

    // Appending keeps the epoch: whoever saw the old text may take the tail.
    String& operator+=(QStringView s)
    {
        Grow(s.size());
        m_data.append(s);
        return *this;
    }
    String& operator+=(const QString& s) { return *this += QStringView(s); }
    String& operator+=(QChar c)
    {
        Grow(1);
        m_data.append(c);
        return *this;
    }
    void AppendLatin1(const char* bytes, qsizetype n)
    {
        Grow(n);
        m_data.append(QLatin1String(bytes, n));
    }

    void Empty() { *this = QString(); }
    bool IsEmpty() const { return m_data.isEmpty(); }
    qsizetype GetLength() const { return m_data.size(); }

    // A copy of the text (shares the buffer until either side changes).
    const QString& str() const { return m_data; }
    QStringView view() const { return QStringView(m_data); }
    const char16_t* utf16() const { return reinterpret_cast<const char16_t*>(m_data.constData()); }

    // Copies up to `max` code units from position `from` into `out` and
    // returns how many it copied: lets a writer stream a long text in
    // pieces, whatever the storage.
    qsizetype CopyUnits(qsizetype from, char16_t* out, qsizetype max) const
    {
        const qsizetype n = qBound(qsizetype(0), m_data.size() - from, max);
        if (n > 0)
            std::copy_n(utf16() + from, n, out);
        return n;
    }

    // Changes with every assignment, never with an append. Values are
    // unique across all strings of the process.
    quint64 Epoch() const { return m_epoch; }

    bool operator==(const String& o) const { return m_data == o.m_data; }
    bool operator==(const QString& o) const { return m_data == o; }

private:
    void Grow(qsizetype extra)
    {
        const qsizetype need = m_data.size() + extra;
        if (need > m_data.capacity()) {
            // Grow by a quarter: amortised constant appends with little slack.
            qsizetype cap = m_data.capacity();
            cap = cap + cap / 4 + 256;
            m_data.reserve(cap < need ? need : cap);
        }
    }
    static quint64 NextEpoch()
    {
        static std::atomic<quint64> counter{0};
        return ++counter;
    }

    QString m_data;
    quint64 m_epoch;
};

} // namespace fw
