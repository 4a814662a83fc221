/*
 * Answers lookups by id through the callbacks of one shared table, which SetResources() replaces
 * whole. A callback left unset gives null or an empty value, so callers must cope with an empty
 * result.
 */
#include "templates.h"

#include <QIcon>
#include <QPixmap>

namespace fw {

namespace {
ResourceTable g_resources;
}

void SetResources(const ResourceTable& table) { g_resources = table; }

const ResourceTable& Resources() { return g_resources; }

const DialogTemplate* FindDialogTemplate(int id)
{
    return g_resources.dialog ? g_resources.dialog(id) : nullptr;
}

QString LoadString(int id) { return g_resources.string ? g_resources.string(id) : QString(); }

QPixmap LoadBitmap(int id)
{
    // The table gives a path, not pixels; an unset callback and an empty path both end in a null
    // pixmap.
    const QString path = g_resources.imagePath ? g_resources.imagePath(id) : QString();
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

QIcon LoadIcon(int id)
{
    const QString path = g_resources.imagePath ? g_resources.imagePath(id) : QString();
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QByteArray LoadDialogInit(int templateId)
{
    return g_resources.dialogInit ? g_resources.dialogInit(templateId) : QByteArray();
}

QString FontStandIn(const QString& face)
{
    // The logical dialog face: a CJK sans-serif face that the set-up
    // installs, so that Chinese captions render and fit.
    if (face == QLatin1String("Dialog"))
        return QStringLiteral("WenQuanYi Micro Hei");
    // The match above is exact and case-sensitive: "dialog" comes back unchanged, like any other
    // face.
    return face;
}

} // namespace fw
