// The byte counters as they are drawn: any 32-bit value shows whole in the
// real dialog at its template's size, in the one font this run is given
// (a private font configuration that lists only that font's folder), so a
// hidden leading digit cannot pass for another number. Run once per font:
//   framework_counters_test --font=wqy | --font=noto
#include "ci.h"
#include "dialogfixture.h"

#include "displayedit.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <fontconfig/fontconfig.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct FontChoice {
    const char* key;
    const char* family;   // as the font names itself
    const char* package;  // what the set-up installs for it
};

constexpr FontChoice kFonts[] = {
    {"wqy", "WenQuanYi Micro Hei", "fonts-wqy-microhei"},
    {"noto", "Noto Sans CJK SC", "fonts-noto-cjk"},
};

const FontChoice* g_font = nullptr;
QString g_missing;  // why the font could not be set up, if it could not

// The folder of the system's file for `family`, asked of a configuration
// of our own so that the process's default one is still loaded fresh
// (from FONTCONFIG_FILE) when the application starts.
QString FolderOf(const char* family)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    QString folder;
    for (int i = 0; set && i < set->nfont && folder.isEmpty(); ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            folder = QFileInfo(QString::fromUtf8(reinterpret_cast<const char*>(file))).absolutePath();
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return folder;
}

// Writes a configuration that knows only `folder`, with its own cache.
bool UsePrivateFonts(const QTemporaryDir& dir, const QString& folder)
{
    const QString conf = dir.filePath(QStringLiteral("fonts.conf"));
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                           "<fontconfig>\n  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n</fontconfig>\n")
                .arg(folder.toHtmlEscaped(), dir.filePath(QStringLiteral("cache")).toHtmlEscaped())
                .toUtf8());
    f.close();
    return qputenv("FONTCONFIG_FILE", QFile::encodeName(conf));
}

bool Dark(QRgb p, QRgb background)
{
    return std::abs(qGray(p) - qGray(background)) > 96;
}

// Columns [first, last] of `img` that hold ink inside `area`, or {-1, -1}.
std::pair<int, int> InkColumns(const QImage& img, const QRect& area, QRgb background)
{
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (Dark(img.pixel(x, y), background)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// The ink's rows [first, last], or {-1, -1}.
std::pair<int, int> InkRows(const QImage& img, const QRect& area, QRgb background)
{
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Dark(img.pixel(x, y), background)) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// `text` drawn alone in `font`, black on white, with room to spare.
QImage Reference(const QString& text, const QFont& font)
{
    const QFontMetrics fm(font);
    QImage img(fm.horizontalAdvance(text) + 40, fm.height() + 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(20, 10 + fm.ascent(), text);
    p.end();
    return img;
}

// The edit as drawn shows `text` whole: its ink lies inside the frame,
// clear of both edges, and is as wide as `text` drawn alone in the edit's
// font (a hidden digit is several pixels less), and legible.
void CheckDrawnWhole(QLineEdit* edit, const QString& text)
{
    const QImage img = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Inside the frame; what lies outside of it is not text.
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    const QRect inside = img.rect().adjusted(frame, frame, -frame, -frame);
    const QRgb background = img.pixel(inside.center().x(), inside.top());
    const auto [left, right] = InkColumns(img, inside, background);
    const auto [top, bottom] = InkRows(img, inside, background);
    QVERIFY2(left >= 0, "nothing drawn");
    // A glyph cut by the edge leaves ink on the edge's column.
    QVERIFY2(left > inside.left() && right < inside.right(),
             qPrintable(QStringLiteral("ink %1..%2 in %3..%4").arg(left).arg(right)
                            .arg(inside.left()).arg(inside.right())));

    // The whole number, in the font the edit draws with: the same width of
    // ink as the number drawn alone. A hidden digit is several pixels less.
    const QImage ref = Reference(text, edit->font());
    const auto [refLeft, refRight] = InkColumns(ref, ref.rect(), qRgb(255, 255, 255));
    const auto [refTop, refBottom] = InkRows(ref, ref.rect(), qRgb(255, 255, 255));
    QVERIFY(std::abs((right - left) - (refRight - refLeft)) <= 1);
    // Legible: digits at least seven pixels high.
    QVERIFY2(bottom - top + 1 >= 7, qPrintable(QString::number(bottom - top + 1)));
    QCOMPARE(bottom - top, refBottom - refTop);
}

// The edit of `id` once it shows `value` as the counters are shown.
fw::DisplayEdit* ShowCount(DialogFixture& f, int id, int value)
{
    f.dlg->SetDlgItemInt(id, fw::UINT(value), true);  // signed, as the dialog does
    auto* edit = qobject_cast<fw::DisplayEdit*>(f.Item(id));
    const QString text = QString::number(value);
    if (!edit || !DialogFixture::WaitFor([&] { return edit->text() == text; }))
        return nullptr;
    return edit;
}

} // namespace

class CountersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeValueDrawn_data();
    void wholeValueDrawn();
    void shortValueBackInTheDialogFont();
    void tooNarrowIsCutVisibly();
};

void CountersTest::initTestCase()
{
    if (!g_missing.isEmpty())
        LUMEO_CANNOT_RUN(g_missing.toUtf8());
    // Only the private font is known: the dialog face falls to it.
    const QStringList families = QFontDatabase::families();
    QVERIFY2(families.contains(QString::fromUtf8(g_font->family)), qPrintable(families.join(u',')));
}

void CountersTest::wholeValueDrawn_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("value");
    const int values[] = {0, 7, 1024, 2097227, 99999999, -1, INT_MAX, INT_MIN};
    for (int id : {IDC_EDIT_SENDCOUNT, IDC_EDIT_RECEIVECOUNT}) {
        for (int v : values)
            QTest::addRow("%d shows %d", id, v) << id << v;
    }
}

void CountersTest::wholeValueDrawn()
{
    QFETCH(int, id);
    QFETCH(int, value);
    DialogFixture f;
    f.Start();
    fw::DisplayEdit* edit = ShowCount(f, id, value);
    QVERIFY(edit);
    // At the template's size: 25 by 12 dialog units.
    QCOMPARE(edit->size(), QSize(f.dlg->MapX(25), f.dlg->MapY(12)));
    const QString text = QString::number(value);
    CheckDrawnWhole(edit, text);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!edit->isElided());
    // What assistive tools read is the whole value.
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(acc);
    QCOMPARE(acc->text(QAccessible::Value), text);
}

void CountersTest::shortValueBackInTheDialogFont()
{
    DialogFixture f;
    f.Start();
    fw::DisplayEdit* edit = ShowCount(f, IDC_EDIT_RECEIVECOUNT, INT_MIN);
    QVERIFY(edit);
    // Cleared again: drawn as tall as in the dialog's own font.
    edit = ShowCount(f, IDC_EDIT_RECEIVECOUNT, 0);
    QVERIFY(edit);
    CheckDrawnWhole(edit, QStringLiteral("0"));
    if (QTest::currentTestFailed())
        return;
    const QImage img = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = img.pixel(img.width() / 2, 2);
    const auto [top, bottom] = InkRows(img, img.rect().adjusted(2, 2, -2, -2), background);
    const QImage ref = Reference(QStringLiteral("0"), f.dlg->hostWidget()->font());
    const auto [refTop, refBottom] = InkRows(ref, ref.rect(), qRgb(255, 255, 255));
    QCOMPARE(bottom - top, refBottom - refTop);
}

void CountersTest::tooNarrowIsCutVisibly()
{
    DialogFixture f;
    f.Start();
    fw::Window* counter = f.dlg->GetDlgItem(IDC_EDIT_SENDCOUNT);
    fw::Rect r;
    counter->GetWindowRect(r);
    f.dlg->ScreenToClient(r);
    // Too narrow for the whole number even at the floor of the font.
    counter->MoveWindow(r.left, r.top, f.dlg->MapX(14), r.bottom - r.top);
    fw::DisplayEdit* edit = ShowCount(f, IDC_EDIT_SENDCOUNT, INT_MIN);
    QVERIFY(edit);
    const QString text = QString::number(INT_MIN);
    QVERIFY(edit->isElided());

    // Drawn inside the frame, and visibly less than the whole number.
    const QImage img = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    const QRect inside = img.rect().adjusted(frame, frame, -frame, -frame);
    const QRgb background = img.pixel(inside.center().x(), inside.top());
    const auto [left, right] = InkColumns(img, inside, background);
    QVERIFY(left > inside.left() && right < inside.right());
    const QImage whole = Reference(text, edit->font());
    const auto [wholeLeft, wholeRight] = InkColumns(whole, whole.rect(), qRgb(255, 255, 255));
    QVERIFY(right - left < wholeRight - wholeLeft);
    // The whole value where the user and assistive tools can read it.
    QCOMPARE(edit->toolTip(), text);
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(acc);
    QCOMPARE(acc->text(QAccessible::Value), text);

    // Room again: drawn whole, and the tooltip is gone.
    counter->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QVERIFY(!edit->isElided());
    CheckDrawnWhole(edit, text);
    QVERIFY(edit->toolTip().isEmpty());
}

int main(int argc, char** argv)
{
    // Our own option goes before the test's; everything else is QTest's.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--font=", 7) == 0) {
            for (const FontChoice& c : kFonts)
                if (std::strcmp(argv[i] + 7, c.key) == 0)
                    g_font = &c;
            for (int j = i; j < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (!g_font)
        g_font = &kFonts[0];
    QTemporaryDir dir;
    const QString folder = FolderOf(g_font->family);
    if (folder.isEmpty())
        g_missing = QStringLiteral("font \"%1\" not found: install %2")
                        .arg(QString::fromUtf8(g_font->family), QString::fromUtf8(g_font->package));
    else if (!dir.isValid() || !UsePrivateFonts(dir, folder))
        g_missing = QStringLiteral("cannot write a private font configuration");
    QApplication app(argc, argv);
    CountersTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "framework_counters_test.moc"
