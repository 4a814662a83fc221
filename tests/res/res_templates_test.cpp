// The control names of the two dialog templates against the templates the
// program loads: each name keeps its number, and the row of that number
// keeps its kind and text. A row that changes fails under the name of its
// control, and a numbered row that no name stands for fails too.
#include "resource.h"
#include "templates.h"

#include <QSet>
#include <QTest>

namespace {

// Compares a hand-written table of controls with the dialog templates that fw::FindDialogTemplate
// returns, in both directions. One test starts from the table: each entry becomes a data row and
// is matched with the template row of the same id. The other starts from a template and looks each
// row's number up in the table. Kinds and texts are turned into QStrings first, so both sides
// compare as words and a failure prints something readable. Both tests need InstallResources to
// have run, which initTestCase sees to before either starts.
QString KindName(fw::Kind kind)
{
    switch (kind) {
    case fw::Kind::ComboBox: return QStringLiteral("combo box");
    case fw::Kind::Edit: return QStringLiteral("edit");
    case fw::Kind::PushButton: return QStringLiteral("button");
    case fw::Kind::CheckBox: return QStringLiteral("check box");
    case fw::Kind::Static: return QStringLiteral("static");
    case fw::Kind::GroupBox: return QStringLiteral("group box");
    case fw::Kind::Picture: return QStringLiteral("picture");
    case fw::Kind::Link: return QStringLiteral("link");
    case fw::Kind::Hosted: return QStringLiteral("hosted");
    }
    // A kind without a case above becomes "kind N", which matches no kind word in kControls, so a
    // row of such a kind fails with its number shown.
    return QStringLiteral("kind %1").arg(int(kind));
}

// One expected template row. The id comes from the header through the name, while number is typed
// by hand, so renumbering a name makes the two differ instead of moving both together.
struct Control {
    int dialog;
    const char* name;
    int id;       // the name's value
    int number;   // what it must be
    const char* kind;
    const char16_t* text;  // nullptr: the row has none
};

// The # operator takes its argument before macro expansion, so the string is the name as spelled
// even where the name is itself a macro. IDOK is written out in the table because NAMED(fw::IDOK)
// would put the qualifier into the row's name.
#define NAMED(id) #id, id

// A number is unique only within its dialog: 1030 is a picture in the main dialog and a link in
// the About box, so a lookup needs the dialog as well.
const Control kControls[] = {
    {IDD_MAIN_DIALOG, NAMED(IDC_EDIT_SEND), 1001, "edit", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_SERIALCONTROL), 1002, "hosted", u"lumeo.serial"},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_OPENPORT), 1003, "button", u"打开串口"},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_SEND), 1005, "button", u"发送"},
    {IDD_MAIN_DIALOG, NAMED(IDC_EDIT_RECEIVE), 1006, "edit", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_CLEARSEND), 1007, "button", u"清发送区"},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_CLEARRECEIVE), 1008, "button", u"清接收区"},
    {IDD_MAIN_DIALOG, NAMED(IDC_COMBO_PORT), 1009, "combo box", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_GROUP_PORTSETTINGS), 1010, "group box", u"串口设置"},
    {IDD_MAIN_DIALOG, NAMED(IDC_COMBO_BAUD), 1011, "combo box", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_COMBO_DATABITS), 1012, "combo box", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_COMBO_STOPBITS), 1013, "combo box", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_COMBO_PARITY), 1014, "combo box", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_STATIC_PORT), 1015, "static", u"串口号"},
    {IDD_MAIN_DIALOG, NAMED(IDC_STATIC_BAUD), 1016, "static", u"波特率"},
    {IDD_MAIN_DIALOG, NAMED(IDC_STATIC_DATABITS), 1017, "static", u"数据位"},
    {IDD_MAIN_DIALOG, NAMED(IDC_STATIC_STOPBITS), 1018, "static", u"停止位"},
    {IDD_MAIN_DIALOG, NAMED(IDC_STATIC_PARITY), 1019, "static", u"校验位"},
    {IDD_MAIN_DIALOG, NAMED(IDC_CHECK_TIMEDSEND), 1020, "check box", u"定时发送"},
    {IDD_MAIN_DIALOG, NAMED(IDC_EDIT_INTERVAL), 1021, "edit", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_STATIC_MS), 1022, "static", u"ms"},
    {IDD_MAIN_DIALOG, NAMED(IDC_CHECK_BYTECOUNTER), 1023, "check box", u"字节计数器"},
    {IDD_MAIN_DIALOG, NAMED(IDC_EDIT_SENDCOUNT), 1024, "edit", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_EDIT_RECEIVECOUNT), 1025, "edit", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_CLEARCOUNT), 1026, "button", u"清计数"},
    {IDD_MAIN_DIALOG, NAMED(IDC_CHECK_HEXDISPLAY), 1027, "check box", u"HEX显示"},
    {IDD_MAIN_DIALOG, NAMED(IDC_PICTURE_PORTSTATE), 1028, "picture", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_PICTURE_LOGO), 1030, "picture", nullptr},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_PORTMANAGER), 1031, "button", u"串口管理"},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_SAVEFILE), 1032, "button", u"保存文件"},
    {IDD_MAIN_DIALOG, NAMED(IDC_BUTTON_COPYALL), 1033, "button", u"全选复制"},
    {IDD_ABOUTBOX, "IDOK", fw::IDOK, 1, "button", u"确定"},
    {IDD_ABOUTBOX, NAMED(IDC_LINK_WEBSITE), 1030, "link", u"Lumeo 工作室 lumeo.example"},
};

#undef NAMED

// A null pointer gives a null QString, which compares equal to an empty one, so "no text" and
// "empty text" count as the same here.
QString Text(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

} // namespace

class ResTemplatesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InstallResources(); }
    void nameStandsForItsRow_data();
    void nameStandsForItsRow();
    void everyNumberedRowHasAName_data();
    void everyNumberedRowHasAName();
};

void ResTemplatesTest::nameStandsForItsRow_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    for (const Control& c : kControls)
        QTest::newRow(c.name) << c.dialog << c.id << c.number << QString::fromLatin1(c.kind)
                              << Text(c.text);
}

void ResTemplatesTest::nameStandsForItsRow()
{
    QFETCH(int, dialog);
    QFETCH(int, id);
    QFETCH(int, number);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // QCOMPARE leaves the function on failure, so the search by id below starts only once the name
    // has its expected number.
    QCOMPARE(id, number);
    const fw::DialogTemplate* t = fw::FindDialogTemplate(dialog);
    QVERIFY(t);
    // One row only: a second with the same number would be unreachable.
    const fw::ItemTemplate* row = nullptr;
    // The scan goes on after a hit, because a duplicate shows only when a second match finds row
    // already set.
    for (const fw::ItemTemplate& it : t->items) {
        if (it.id != id)
            continue;
        QVERIFY2(!row, qPrintable(QStringLiteral("two rows numbered %1").arg(id)));
        row = &it;
    }
    QVERIFY2(row, qPrintable(QStringLiteral("no row numbered %1 in template %2").arg(id).arg(dialog)));
    QCOMPARE(KindName(row->kind), kind);
    QCOMPARE(Text(row->text), text);
}

void ResTemplatesTest::everyNumberedRowHasAName_data()
{
    QTest::addColumn<int>("dialog");
    QTest::newRow("main dialog") << int(IDD_MAIN_DIALOG);
    QTest::newRow("About box") << int(IDD_ABOUTBOX);
}

void ResTemplatesTest::everyNumberedRowHasAName()
{
    QFETCH(int, dialog);
    // Numbers of this dialog only. Without the filter, 1030 named in one dialog would also cover
    // an unnamed row 1030 in the other.
    QSet<int> named;
    for (const Control& c : kControls)
        if (c.dialog == dialog)
            named.insert(c.id);
    const fw::DialogTemplate* t = fw::FindDialogTemplate(dialog);
    QVERIFY(t);
    for (const fw::ItemTemplate& it : t->items) {
        // Rows with this number need no entry in kControls.
        if (it.id == fw::IDC_STATIC)
            continue;
        // The first unnamed row ends the test for this dialog, so several of them surface one run
        // at a time.
        QVERIFY2(named.contains(it.id),
                 qPrintable(QStringLiteral("row %1 (%2 \"%3\") has no name")
                                .arg(it.id)
                                .arg(KindName(it.kind), Text(it.text))));
    }
}

QTEST_MAIN(ResTemplatesTest)
#include "res_templates_test.moc"
