/*
 * Sorts raw arguments between the toolkit and the program by looking each dashed name up in two
 * fixed tables, and turns a line-end word into its enum value. It keeps no state and needs no
 * application object.
 */
#include "cmdline.h"

#include <QLatin1StringView>

namespace app {

namespace {

// The toolkit's options, as QApplication takes them: each also with two
// dashes; those with a value take it as the next argument or after '='.
constexpr const char* kWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display",
    "name", "style", "stylesheet", "qmljsdebugger", "fontengine", "dialogs",
};
constexpr const char* kFlags[] = {
    "reverse", "widgetcount", "testability", "nograb", "dograb", "sync",
};

// N is deduced from the array, so the tables need no end marker. The match is exact and
// case-sensitive.
template <size_t N>
bool Among(QStringView name, const char* const (&table)[N])
{
    for (const char* entry : table)
        if (name == QLatin1StringView(entry))
            return true;
    return false;
}

} // namespace

void SplitToolkitOptions(const QStringList& arguments, QStringList* own, QStringList* toolkit)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--")) {
            // Everything after it is the program's own.
            for (; i < arguments.size(); ++i)
                own->append(arguments[i]);
            break;
        }
        QStringView name(arg);
        if (!name.startsWith(u'-')) {
            own->append(arg);
            continue;
        }
        // Takes off at most two dashes; a lone "-" leaves an empty name, matches nothing and stays
        // with the program.
        name = name.mid(name.startsWith(u"--") ? 2 : 1);
        const qsizetype eq = name.indexOf(u'=');
        const bool inlineValue = eq >= 0;
        if (inlineValue)
            name = name.left(eq);
        // A flag takes no value, so "-sync=1" falls through to own, where the program's parser
        // refuses it.
        if (!inlineValue && Among(name, kFlags)) {
            toolkit->append(arg);
        } else if (Among(name, kWithValue)) {
            toolkit->append(arg);
            // "-style fusion" moves two arguments, "-style=fusion" one; a name at the very end
            // goes alone.
            if (!inlineValue && i + 1 < arguments.size())
                toolkit->append(arguments[++i]);
        } else {
            own->append(arg);
        }
    }
}

// Compares whole words, so "CRLF" never matches "cr"; *end is left untouched on failure.
bool ParseLineEnd(const QString& value, LineEnd* end)
{
    static const struct {
        const char* name;
        LineEnd end;
    } kNames[] = {{"cr", LineEnd::Cr}, {"lf", LineEnd::Lf}, {"crlf", LineEnd::CrLf}};
    for (const auto& entry : kNames) {
        if (value.compare(QLatin1StringView(entry.name), Qt::CaseInsensitive) == 0) {
            *end = entry.end;
            return true;
        }
    }
    return false;
}

} // namespace app
