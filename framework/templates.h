// Dialog templates and other resources as data. The window layer builds
// dialogs from these tables; the program registers its own at start.
#pragma once

#include "fw.h"

#include <QByteArray>
#include <QString>
#include <vector>

class QPixmap;
class QIcon;

namespace fw {

enum class Kind {
    ComboBox,
    Edit,
    PushButton,
    CheckBox,
    Static,     // text
    GroupBox,
    Picture,
    Link,       // a hyperlink; configured by the dialog's initialisation record
    Hosted,     // a control created by class name (see hosted.h)
};

// Style bits of the items, named after what they mean.
enum : unsigned {
    TABSTOP = 1u << 0,
    GROUP = 1u << 1,
    BORDER = 1u << 2,
    VSCROLL = 1u << 3,
    MULTILINE = 1u << 4,
    WANTRETURN = 1u << 5,
    READONLY = 1u << 6,
    AUTOHSCROLL = 1u << 7,
    DROPDOWNLIST = 1u << 8,
    DEFPUSHBUTTON = 1u << 9,
    NOPREFIX = 1u << 10,
    OEMCONVERT = 1u << 11,
};

// Style bits of the dialog itself.
enum : unsigned {
    DLG_SYSMENU = 1u << 0,
    DLG_MINIMIZEBOX = 1u << 1,
    DLG_MAXIMIZEBOX = 1u << 2,
    DLG_APPWINDOW = 1u << 3,
};

constexpr int IDC_STATIC = -1;

struct ItemTemplate {
    int id;
    Kind kind;
    const char16_t* text;  // caption; for Hosted the class name
    int x, y, w, h;        // dialog units
    unsigned style;
    const char16_t* accessibleName = nullptr;  // when the caption is not a name
    int image = 0;                             // Picture: bitmap shown from the start
};

struct DialogTemplate {
    int id;
    const char16_t* caption;
    int w, h;  // dialog units
    const char16_t* fontFace;
    int pointSize;
    unsigned style;
    std::vector<ItemTemplate> items;
};

// The program's resources: looked up by number.
struct ResourceTable {
    const DialogTemplate* (*dialog)(int id) = nullptr;
    QString (*string)(int id) = nullptr;          // empty when missing
    QString (*imagePath)(int id) = nullptr;       // bitmaps and icons, empty when missing
    QByteArray (*dialogInit)(int id) = nullptr;   // a dialog's initialisation record, by template
};

void SetResources(const ResourceTable& table);
const ResourceTable& Resources();
const DialogTemplate* FindDialogTemplate(int id);
QString LoadString(int id);
QPixmap LoadBitmap(int id);
QIcon LoadIcon(int id);
// The initialisation record of a dialog template (see dlginit.h); empty when none.
QByteArray LoadDialogInit(int templateId);

// The face that stands in for a template's face name, e.g. the dialog font.
QString FontStandIn(const QString& face);

} // namespace fw
