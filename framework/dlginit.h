// Dialog-initialisation records: data a dialog hands some of its controls
// right after creating them. A record is a list of entries, each
// little-endian: control id (16 bits), message (16 bits), data length
// (32 bits), the data; a control id of 0 ends the list.
#pragma once

#include "fw.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace fw {

// The message that carries an extended control's initialisation data.
enum : UINT { WM_INITCONTROL = 0x037C };

struct DialogInitEntry {
    int controlId;
    UINT message;
    QByteArray data;
};

// All entries, or none when the record is malformed (cut short, a length
// past its end, no end mark): a damaged record configures nothing.
std::vector<DialogInitEntry> ParseDialogInit(const QByteArray& record);

// The data of the record's entry for this control and message; empty when
// there is none.
QByteArray DialogInitData(const QByteArray& record, int controlId, UINT message);

// Tagged properties, "<Name>value</Name>" one after another with nothing
// between them; the value is UTF-8. Malformed data (a missing closing tag,
// text outside a property) gives false and no properties.
using TaggedProperties = std::vector<std::pair<QString, QString>>;
bool ParseTaggedProperties(const QByteArray& data, TaggedProperties& out);

} // namespace fw
