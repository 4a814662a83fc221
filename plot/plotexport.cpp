/*
 * Writes the stored rows of the shown series as CSV text. One pass picks the columns, then walks
 * the kept rows in order, gathering text in memory and handing it to the file whenever about a
 * megabyte has built up. The target file is replaced only by the commit at the end.
 */
#include "plotexport.h"

#include "plotsession.h"

#include <QDateTime>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <vector>

namespace plot {

bool WriteCsv(const PlotSession& session, const std::function<bool(int)>& shown, const QString& path,
              QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const qint64 start = session.startMsSinceEpoch();
    // The store stays locked for the whole walk, so the worker can neither add nor drop rows under
    // the loop; received bytes still queue meanwhile.
    session.read([&](const PointStore& s, const ParseCounts&) {
        std::vector<int> series;
        QByteArray out = "time,sample";
        for (int k = 0; k < s.seriesCount(); ++k)
            if (shown(k)) {
                series.push_back(k);
                out += ',' + s.seriesNames()[k].toLatin1();
            }
        out += '\n';
        // Rows of one second share the formatting of their date and time.
        qint64 second = -1;
        QByteArray prefix;
        for (qint64 r = s.firstRow(); r < s.endRow(); ++r) {
            bool any = false;
            for (int k : series)
                any = any || !std::isnan(s.value(k, r));
            if (!any)
                continue;
            // Row times are microseconds since the session's start: a start of 5000 ms and a time
            // of 1234567 us give 6234 ms, written as second 6 and ".234".
            const qint64 ms = start + s.time(r) / 1000;
            if (ms / 1000 != second) {
                second = ms / 1000;
                prefix = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
            }
            char buf[48];
            std::snprintf(buf, sizeof buf, ".%03d,%lld", int(ms % 1000), static_cast<long long>(r));
            out += prefix;
            out += buf;
            for (int k : series) {
                out += ',';
                const float v = s.value(k, r);
                if (!std::isnan(v)) {
                    const std::to_chars_result t = std::to_chars(buf, buf + sizeof buf, v);
                    out.append(buf, t.ptr - buf);
                }
            }
            out += '\n';
            if (out.size() > (1 << 20)) {
                file.write(out);
                out.clear();
            }
        }
        file.write(out);
        return 0;
    });
    // QSaveFile remembers a failed write and then refuses to commit, so this check covers the
    // writes above too.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace plot
