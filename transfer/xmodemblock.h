// The blocks of XMODEM and YMODEM: the control bytes, the two checks and
// a block as it goes on the line.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace transfer {

constexpr char kSoh = 0x01;  // a block of 128
constexpr char kStx = 0x02;  // a block of 1024
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kCan = 0x18;
constexpr char kCrcRequest = 'C';
constexpr char kPadding = 0x1A;

// CRC-16 with the polynomial 0x1021 from 0, as the receiver's 'C' asks.
quint16 Crc16(const char* data, qsizetype size);
// The arithmetic sum of the bytes, modulo 256.
quint8 Checksum8(const char* data, qsizetype size);

// Block `number` (mod 256) of `size` bytes, 128 (SOH) or 1024 (STX):
// `data` padded with `pad`, then the CRC or the checksum.
QByteArray MakeBlock(quint8 number, const QByteArray& data, qsizetype size, bool crc, char pad = kPadding);

// YMODEM's block 0: the base name and the size in decimal, each ended by
// a NUL; an empty name ends the batch.
QByteArray YmodemHeader(const QString& baseName, qint64 size);

// What the sender sends to cancel: enough CANs for any receiver to take
// two in a row, then backspaces that erase them from a terminal's line.
QByteArray CancelSequence();

} // namespace transfer
