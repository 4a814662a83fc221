/*
 * Maps resource numbers to templates, strings, image paths and control data, and hands these
 * lookups to the window layer.
 */
#include "resource.h"
#include "templates.h"

#include <QString>

const fw::DialogTemplate* FindTemplate(int id);
QByteArray FindDialogInit(int id);

namespace {

// The string table.
QString FindString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX:
        return QStringLiteral("关于 tavo(&A)...");
    default:
        return {};
    }
}

QString FindImage(int id)
{
    switch (id) {
    case IDB_PORT_CLOSED:
    case IDB_PORT_OPEN:
    case IDB_ABOUT_PICTURE:
    case IDB_LOGO:
        // IDB_LOGO, 139, gives ":/res/bitmap139.png".
        return QStringLiteral(":/res/bitmap%1.png").arg(id);
    case IDR_MAINFRAME:
        return QStringLiteral(":/res/icon%1.png").arg(id);
    default:
        return {};
    }
}

} // namespace

void InstallResources()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function stays global.
    Q_INIT_RESOURCE(lumeo);
    fw::SetResources({&FindTemplate, &FindString, &FindImage, &FindDialogInit});
}
