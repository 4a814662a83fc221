/*
 * Builds the bytes an XMODEM or YMODEM sender puts on the line; YmodemHeader returns bare data
 * that still needs MakeBlock's framing.
 */
#include "xmodemblock.h"

#include <QFile>

namespace transfer {

quint16 Crc16(const char* data, qsizetype size)
{
    quint16 crc = 0;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint16(quint8(data[i])) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

quint8 Checksum8(const char* data, qsizetype size)
{
    quint8 sum = 0;
    for (qsizetype i = 0; i < size; ++i)
        sum = quint8(sum + quint8(data[i]));
    return sum;
}

QByteArray MakeBlock(quint8 number, const QByteArray& data, qsizetype size, bool crc, char pad)
{
    // Sizes above 128 all become 1024, and data past the length is cut off.
    const qsizetype length = size <= 128 ? 128 : 1024;
    QByteArray block;
    block.reserve(3 + length + 2);
    block.append(length == 128 ? kSoh : kStx);
    block.append(char(number));
    // The complement lets the receiver detect a damaged number: 1 travels with 254.
    block.append(char(quint8(255 - number)));
    QByteArray body = data.left(length);
    body.append(QByteArray(length - body.size(), pad));
    block.append(body);
    // The check covers the padding but not the three leading bytes; the CRC goes high byte first.
    if (crc) {
        const quint16 c = Crc16(body.constData(), body.size());
        block.append(char(c >> 8));
        block.append(char(c & 0xFF));
    } else {
        block.append(char(Checksum8(body.constData(), body.size())));
    }
    return block;
}

QByteArray YmodemHeader(const QString& baseName, qint64 size)
{
    QByteArray header;
    // An empty name gives no data at all, not even the size.
    if (baseName.isEmpty())
        return header;
    header = QFile::encodeName(baseName);
    header.append('\0');
    header.append(QByteArray::number(size));
    header.append('\0');
    return header;
}

QByteArray CancelSequence() { return QByteArray(8, kCan) + QByteArray(8, '\b'); }

} // namespace transfer
