/*
 * Turns a comma-separated line description into LineSettings, field by field, stopping at the
 * first field that is wrong. The values gather in a local that is copied out only after the last
 * check, so a failure leaves the caller's struct as it was. Flow control has no field in the text:
 * a success sets it to None.
 */
#include "settingstext.h"

#include <QStringList>

namespace comm {

bool ParseSettings(const QString& text, LineSettings* out, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("串口参数“%1”无效：%2").arg(text, why);
        return false;
    };
    const QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4)
        return fail(QStringLiteral("应写作“波特率,校验,数据位,停止位”"));

    LineSettings s;
    const QString baud = f[0].trimmed();
    bool ok = false;
    const qint64 rate = baud.toLongLong(&ok);
    // Digits only: toLongLong alone would take "+9600" or " 9600".
    for (QChar c : baud)
        ok = ok && c.isDigit();
    // An empty field already failed in toLongLong. The cap is the largest qint32, so the cast
    // below cannot overflow: 2147483648 is refused.
    if (!ok || rate <= 0 || rate > 0x7fffffff)
        return fail(QStringLiteral("波特率“%1”无效").arg(f[0]));
    s.baud = qint32(rate);

    const QString parity = f[1].trimmed().toLower();
    if (parity == QLatin1String("n"))
        s.parity = LineSettings::Parity::None;
    else if (parity == QLatin1String("o"))
        s.parity = LineSettings::Parity::Odd;
    else if (parity == QLatin1String("e"))
        s.parity = LineSettings::Parity::Even;
    else if (parity == QLatin1String("m"))
        s.parity = LineSettings::Parity::Mark;
    else if (parity == QLatin1String("s"))
        s.parity = LineSettings::Parity::Space;
    else
        return fail(QStringLiteral("校验方式“%1”无效").arg(f[1]));

    const QString data = f[2].trimmed();
    // The size test comes first, so an empty field never reaches data[0].
    if (data.size() != 1 || data[0] < QLatin1Char('4') || data[0] > QLatin1Char('8'))
        return fail(QStringLiteral("数据位“%1”无效").arg(f[2]));
    s.dataBits = data[0].unicode() - '0';

    const QString stop = f[3].trimmed();
    if (stop == QLatin1String("1"))
        s.stop = LineSettings::Stop::One;
    else if (stop == QLatin1String("1.5"))
        s.stop = LineSettings::Stop::OneAndHalf;
    else if (stop == QLatin1String("2"))
        s.stop = LineSettings::Stop::Two;
    else
        return fail(QStringLiteral("停止位“%1”无效").arg(f[3]));

    // A null `out` makes this a pure check of the text.
    if (out)
        *out = s;
    return true;
}

} // namespace comm
