/*
 * Formats a list of devices as tab-separated text from the values they already carry. Each value
 * but the state keyword goes through one cleaning step, which keeps the number of columns the same
 * in every row. Ports and holders are first joined into one value each, and the note is put
 * together from the state and the hint.
 */
#include "porttable.h"

#include <QStringList>

namespace comm {

namespace {

QString Field(QString value)
{
    // Control characters are replaced before the trim, so a value of nothing but tabs ends up as
    // "-". Each one becomes its own space: a CR LF inside a value leaves two.
    for (QChar& c : value) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    value = value.trimmed();
    return value.isEmpty() ? QStringLiteral("-") : value;
}

QString Ports(const QList<int>& ports)
{
    QStringList names;
    for (int n : ports)
        names << QStringLiteral("COM%1").arg(n);
    return names.join(QLatin1Char(','));
}

QString Holders(const QList<Holder>& holders)
{
    QStringList parts;
    for (const Holder& h : holders) {
        // Without a pid the name is left out as well; a pid without a name gives "?(812)".
        const QString p = h.pid ? QStringLiteral("%1(%2)").arg(h.name.isEmpty() ? QStringLiteral("?") : h.name).arg(h.pid)
                                : QStringLiteral("?");
        if (!parts.contains(p))
            parts << p;
    }
    return parts.join(QLatin1Char(','));
}

// For a person reading the table: the same words as the port manager's.
QString Note(const SerialDevice& d)
{
    QStringList notes;
    if (d.state == PortState::Own)
        notes << QStringLiteral("本程序已打开");
    const QString hint = StateHint(d);
    if (!hint.isEmpty())
        notes << hint;
    return notes.join(QStringLiteral("；"));
}

} // namespace

QString StateKeyword(PortState state)
{
    switch (state) {
    case PortState::Free:
        return QStringLiteral("free");
    case PortState::Own:
        return QStringLiteral("own");
    case PortState::Busy:
        return QStringLiteral("busy");
    case PortState::NotPermitted:
        return QStringLiteral("denied");
    case PortState::PossiblyBusy:
        return QStringLiteral("maybe-busy");
    }
    // A new state needs its own case above: the keyword skips Field, so an empty one would make
    // two tabs meet.
    return {};
}

QString FormatPortTable(const QList<SerialDevice>& devices)
{
    QString out = QStringLiteral(
        "DEVICE\tCOM\tLABEL\tSTABLE\tDRIVER\tUSB\tMANUFACTURER\tPRODUCT\tSERIAL\tSTATE\tHOLDERS\tNOTE\n");
    for (const SerialDevice& d : devices) {
        // The order here must match the header line above, column for column.
        const QStringList fields = {Field(d.path),         Field(Ports(d.ports)),
                                    Field(d.label),
                                    Field(d.stableName),   Field(d.driver),
                                    Field(d.usbId),        Field(d.manufacturer),
                                    Field(d.product),      Field(d.serialNumber),
                                    StateKeyword(d.state), Field(Holders(d.holders)),
                                    Field(Note(d))};
        out += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

} // namespace comm
