// The tools on the two text areas: clearing them, resetting the counters,
// saving the receive area (through the real save dialog, replacing a file
// only once the new text is whole) and copying it; and the real message
// boxes that the program and the framework show.
#include "ci.h"
#include "dialogfixture.h"
#include "modalscript.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "logarea.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>

namespace {

// ---- files -----------------------------------------------------------------

// The bytes a text must be saved as, built unit by unit.
QByteArray Utf16Le(const QString& text)
{
    QByteArray out;
    // Low byte first and no byte order mark: "AB" becomes 41 00 42 00 and U+4E2D becomes 2D 4E. A
    // character beyond U+FFFF is two QChars here, so it comes out as four bytes, the high
    // surrogate first.
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// A file that cannot be opened gives a marker instead of an empty array, so a test that expects an
// empty file fails when the file is missing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Opening creates or truncates the file but makes no folder. failedSaveKeepsOldFile uses the
    // false this gives for "missing/old.txt" to learn that there is no old file to compare later.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything in a folder, hidden names too: a save leaves no stray file.
QStringList Entries(const QString& dir)
{
    // Sorted by name, so that callers can compare the result with a list in a fixed order.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// Puts a text into the receive area as the program does after a receive
// event: into the member, then the exchange towards the controls.
void ShowInReceiveArea(CtavoDlg& d, const QString& text)
{
    d.m_strReceive = text;
    d.UpdateData(false);
}

// Clicks "保存文件" with the dialog answered by `path` (the real dialog has
// tests of its own).
void SaveTo(DialogFixture& f, const QString& path)
{
    // The hook holds `path` by reference, so it has to be removed before this function returns.
    // Left in place it would also answer the dialog in the tests that drive the real one.
    fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) { return path; });
    f.Click(IDC_BUTTON_SAVEFILE);
    fw::testing::SetFileDialogHook({});
}

// ---- running a save as an unprivileged user ---------------------------------
//
// Root passes every permission check, so a folder without write permission
// only shows its effect to another user. At the start of main, before any
// QApplication or thread exists, a helper process is forked; for each
// request it forks a worker that drops to user "nobody" (when started as
// root) and saves the receive area with the real dialog of its own.

int g_toHelper = -1;
// Both names are seen from the side that uses them: the parent writes requests to g_toHelper and
// reads replies from g_fromHelper, while the helper stores the opposite pipe ends under the same
// names, reads the first and writes the second.
int g_fromHelper = -1;
// Stays -1 when the pipes or the fork fail and is 0 inside the helper itself. SaveAsUser and
// StopHelper take anything not above 0 as "no helper".
pid_t g_helper = -1;

// Reads one byte at a time, so that nothing behind the newline is taken from the pipe and lost to
// the next call. Returns false at end of file or on a read error; a line begun but not ended then
// counts as none.
bool ReadLine(int fd, std::string* line)
{
    line->clear();
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n')
            return true;
        *line += c;
    }
    return false;
}

// In the worker: saves "AB" to `path` and tells what went wrong, if anything.
int SaveAsWorker(const std::string& path)
{
    // QApplication keeps references to argc and argv, so both are locals that live longer than
    // `app`. The result becomes the worker's exit code: 0 for a save without a message, 1 when a
    // message box came up, 2 when there is no dialog. HelperLoop adds 3 for a failed change of
    // user.
    int argc = 1;
    char name[] = "dialog_tools_worker";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    DialogFixture f;
    f.Start(0);
    if (!f.dlg)
        return 2;
    const QString target = QString::fromStdString(path);
    ShowInReceiveArea(*f.dlg, QStringLiteral("AB"));
    SaveTo(f, target);
    // Only a number travels back to the test, so the text of a message goes to stderr, which the
    // worker shares with the test program.
    for (const Box& b : f.boxes)
        fprintf(stderr, "worker got a message: %s\n", qPrintable(b.text));
    return f.boxes.empty() ? 0 : 1;
}

// Serves one request at a time until the parent closes its end of the request pipe and ReadLine
// returns false. Each request gets a fresh worker because a process that has given up root cannot
// take it back; the helper itself keeps its user for the next request.
void HelperLoop(uid_t uid, gid_t gid)
{
    std::string path;
    while (ReadLine(g_toHelper, &path)) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The groups go first, while the process is still root: after setuid it could no
            // longer change them, and root's groups might grant the access that the test wants
            // refused. A failed step ends the worker with 3, since a save still running as root
            // would pass without proving anything. Started by an ordinary user, the worker simply
            // stays that user.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(3);
            // _exit leaves without the exit handlers and static destructors that the worker
            // inherited from the parent by the fork.
            _exit(SaveAsWorker(path));
        }
        int status = 0;
        // -1 stands for a fork or wait that failed. It does not read as a normal exit, so the
        // caller's WIFEXITED check turns it down.
        if (pid < 0 || waitpid(pid, &status, 0) != pid)
            status = -1;
        // The raw wait status is sent, not the exit code: on Linux a worker that returns 1 is
        // reported as "256", and the test takes it apart with WIFEXITED and WEXITSTATUS.
        const std::string reply = std::to_string(status) + "\n";
        if (::write(g_fromHelper, reply.data(), reply.size()) < 0)
            break;
    }
}

void StartHelper()
{
    // Used when the system has no account of that name. NobodyUid and NobodyGid must fall back to
    // the same numbers, or the tests would give files to one user and run the worker as another.
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* pw = getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    int toHelper[2], fromHelper[2];
    // On failure g_helper stays -1, the other tests run as usual, and saveAsAnotherUser reports
    // that the helper is not running.
    if (pipe(toHelper) != 0 || pipe(fromHelper) != 0)
        return;
    g_helper = fork();
    // Each side closes the ends it does not use. This matters most for the helper's copy of the
    // request pipe's write end: while that stayed open, the helper would never see end of file and
    // StopHelper would wait forever.
    if (g_helper == 0) {
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        g_toHelper = toHelper[0];
        g_fromHelper = fromHelper[1];
        HelperLoop(uid, gid);
        // Keeps the helper from returning into main, where it would run the whole test a second
        // time.
        _exit(0);
    }
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    g_toHelper = toHelper[1];
    g_fromHelper = fromHelper[0];
}

void StopHelper()
{
    if (g_helper <= 0)
        return;
    ::close(g_toHelper);
    // The close comes before the wait: it ends the helper's ReadLine and with it HelperLoop.
    // Waiting first would block both processes on each other.
    waitpid(g_helper, nullptr, 0);
}

// The worker's wait status, or -1 when the helper is not there.
int SaveAsUser(const QString& path)
{
    // Request and reply are one line each. The call blocks until the helper has waited for its
    // worker, so a reply belongs to the request just written and the saved file can be examined on
    // return.
    const std::string line = path.toStdString() + "\n";
    if (g_helper <= 0 || ::write(g_toHelper, line.data(), line.size()) < 0)
        return -1;
    std::string reply;
    return ReadLine(g_fromHelper, &reply) ? std::stoi(reply) : -1;
}

// Looks up the same account, with the same fallback, as StartHelper, so that files handed over by
// a test belong to the user the worker runs as.
uid_t NobodyUid()
{
    const passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

gid_t NobodyGid()
{
    const passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

} // namespace

// A slot ending in _data fills the table for the test of the same name, which then runs once per
// row with its own fixture or window. What outlives a test is the file dialog hook, which SaveTo
// takes back, the helper process, and the process-wide size limit and signal action, which
// failedSaveKeepsOldFile restores.
class DialogToolsTest : public QObject {
    Q_OBJECT

private slots:
    void counterReset();
    void clearOneArea_data();
    void clearOneArea();
    void saveWritesExactlyTheText_data();
    void saveWritesExactlyTheText();
    void saveKeepsOwnerAndMode();
    void saveThroughLinks_data();
    void saveThroughLinks();
    void saveDialogAsTheUserSeesIt();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void cancelTouchesNothing();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveAsAnotherUser_data();
    void saveAsAnotherUser();
    void copyTakesTheWholeReceiveArea();
    void messageBoxes_data();
    void messageBoxes();
};

// Brings both counters to known values through the pty, switches counting off and then resets. The
// counters must go to 0 and counting must be on again, while both texts stay.
void DialogToolsTest::counterReset()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    f.Item(IDC_EDIT_SEND)->setFocus();
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("ab"));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.Read(2), QByteArray("ab"));
    f.pty.Write("xyz");
    QVERIFY(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE) == QLatin1String("xyz"); }));
    QCOMPARE(d.m_nSendCount, 2);
    QCOMPARE(d.m_nReceiveCount, 3);

    f.Click(IDC_CHECK_BYTECOUNTER);  // counting off
    QVERIFY(!f.Checked(IDC_CHECK_BYTECOUNTER));
    // A member that differs from its control shows whether an exchange ran.
    d.m_strSend = u"member only";
    f.Click(IDC_BUTTON_CLEARCOUNT);
    QCOMPARE(d.m_nSendCount, 0);
    QCOMPARE(d.m_nReceiveCount, 0);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("0"));
    QVERIFY(f.Checked(IDC_CHECK_BYTECOUNTER));
    // Shows that no exchange ran in either direction: one towards the controls would put "member
    // only" here, one from the controls would put "ab" into the member checked below.
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("ab"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("xyz"));
    QCOMPARE(d.m_strSend.str(), QStringLiteral("member only"));

    // Counting again, from 0.
    f.Click(IDC_BUTTON_SEND);
    // The board gets "ab" and not "member only", so sending takes the text from the control.
    QCOMPARE(f.pty.Read(2), QByteArray("ab"));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("2"));
    f.pty.Write("q");
    QVERIFY(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVECOUNT) == QLatin1String("1"); }));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("xyzq"));
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::clearOneArea_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("clearsSend");
    // The flag names the area that must end up empty; the other one has to keep its text, in the
    // control and in the member.
    QTest::newRow("clear send") << int(IDC_BUTTON_CLEARSEND) << true;
    QTest::newRow("clear receive") << int(IDC_BUTTON_CLEARRECEIVE) << false;
}

void DialogToolsTest::clearOneArea()
{
    QFETCH(int, button);
    QFETCH(bool, clearsSend);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    f.Item(IDC_EDIT_SEND)->setFocus();
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("to send"));
    f.pty.Write("got\r\nthis");
    // "got", CR LF and "this" are 3 + 2 + 4 = 9 bytes.
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 9; }));

    f.Click(button);
    const QString send = clearsSend ? QString() : QStringLiteral("to send");
    const QString receive = clearsSend ? QStringLiteral("got\r\nthis") : QString();
    QCOMPARE(f.Text(IDC_EDIT_SEND), send);
    QCOMPARE(d.m_strSend.str(), send);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), receive);
    QCOMPARE(d.m_strReceive.str(), receive);
    // The receive area goes on from what it shows.
    f.pty.Write("+");
    // Clearing an area leaves the counter alone, so one more byte takes it from 9 to 10.
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 10; }));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), receive + u'+');
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::saveWritesExactlyTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("old");  // "-": no file before
    QTest::addColumn<bool>("received");   // through the port, else set

    // 260 units in all: 256 for the low values, one for U+4E2D, two for the surrogate pair and one
    // for U+FFFF. A writer that stopped at the null unit, translated line ends, dropped a high
    // byte or replaced unusual units would show in the comparison.
    QString everyUnit;
    for (int u = 0; u < 256; ++u)
        everyUnit += QChar(char16_t(u));
    everyUnit += QChar(char16_t(0x4E2D));
    everyUnit += QStringLiteral("\U0001F600");  // a surrogate pair
    everyUnit += QChar(char16_t(0xFFFF));

    QTest::newRow("AB, new file") << QStringLiteral("AB") << QByteArray("-") << true;
    // The new text needs only 4 bytes, so a file written over without being cut would keep 4996
    // old ones and fail the size check.
    QTest::newRow("AB over a longer file")
        << QStringLiteral("AB") << QByteArray(5000, 'x') << true;
    QTest::newRow("empty, new file") << QString() << QByteArray("-") << false;
    // The file must end up with 0 bytes. One that was removed instead would read as
    // "<unreadable>".
    QTest::newRow("empty over a file") << QString() << QByteArray("old text") << false;
    QTest::newRow("every Latin-1 unit and above") << everyUnit << QByteArray("old") << false;
    // Longer than one piece of the writer, odd length, with line breaks.
    QTest::newRow("long text")
        << QStringLiteral("0123456789abcd\r\n").repeated(20000) + u'!' << QByteArray("-") << false;
}

void DialogToolsTest::saveWritesExactlyTheText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, old);
    QFETCH(bool, received);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("saved.txt"));
    // A bare "-" is the table's sign for "no file", which is why no row uses it as real old
    // content.
    if (old != "-")
        QVERIFY(WriteAll(path, old));

    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    if (received) {
        f.OpenPort();
        // The rows that come through the port hold ASCII only, so a unit is one byte and the byte
        // counter ends at text.size().
        f.pty.Write(text.toLatin1());
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == text.size(); }));
    } else {
        ShowInReceiveArea(d, text);
    }
    SaveTo(f, path);

    const QByteArray saved = ReadAll(path);
    // Two bytes a unit leave no room for a byte order mark: "AB" gives 4, the empty text 0, and
    // the long one, with 16 * 20000 + 1 = 320001 units, gives 640002. The size is compared first
    // because its failure is easier to read than that of two long arrays.
    QCOMPARE(saved.size(), text.size() * 2);
    QCOMPARE(saved, Utf16Le(text));
    // A temporary file left beside the target would be listed here.
    QCOMPARE(Entries(tmp.path()), QStringList{QStringLiteral("saved.txt")});
    // The area still shows the text it had.
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), text);
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::saveKeepsOwnerAndMode()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("shared.txt"));
    const QByteArray native = QFile::encodeName(path);
    QVERIFY(WriteAll(path, "old content"));
    // A mode a new file would never get.
    QCOMPARE(::chmod(native.constData(), 0604), 0);
    // Only root may give a file to another user. Otherwise the owner stays the one who runs the
    // test, and the check of the owner further down says little.
    const bool root = geteuid() == 0;
    if (root)
        QCOMPARE(::chown(native.constData(), NobodyUid(), NobodyGid()), 0);
    struct stat before;
    QCOMPARE(::stat(native.constData(), &before), 0);

    DialogFixture f;
    f.Start(0);
    ShowInReceiveArea(*f.dlg, QStringLiteral("new"));
    SaveTo(f, path);

    QCOMPARE(ReadAll(path), Utf16Le(QStringLiteral("new")));
    struct stat after;
    QCOMPARE(::stat(native.constData(), &after), 0);
    // The mask drops the file type from st_mode and keeps the permission bits together with
    // setuid, setgid and sticky.
    QCOMPARE(after.st_mode & 07777, mode_t(0604));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QVERIFY(f.boxes.empty());
    // Comes last, so that text and mode have been checked before the test reports the part it
    // cannot run.
    if (!root)
        LUMEO_CANNOT_RUN("the owner part needs root to give the file to another user");
}

void DialogToolsTest::saveThroughLinks_data()
{
    QTest::addColumn<bool>("symbolic");
    QTest::newRow("symbolic link") << true;
    QTest::newRow("second name (hard link)") << false;
}

// The file a link names gets the text, and stays the one file it was.
void DialogToolsTest::saveThroughLinks()
{
    QFETCH(bool, symbolic);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("file.txt"));
    const QString link = tmp.filePath(QStringLiteral("link.txt"));
    QVERIFY(WriteAll(file, "an older and longer text"));
    if (symbolic)
        QVERIFY(QFile::link(file, link));
    else
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);

    DialogFixture f;
    f.Start(0);
    ShowInReceiveArea(*f.dlg, QStringLiteral("AB"));
    SaveTo(f, link);

    const QByteArray expected = Utf16Le(QStringLiteral("AB"));
    // Both names are read: a save that put a new file in the place of link.txt would leave
    // file.txt with the old text.
    QCOMPARE(ReadAll(file), expected);
    QCOMPARE(ReadAll(link), expected);
    QCOMPARE(QFileInfo(link).isSymLink(), symbolic);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // A symbolic link does not count as a name of the file, so the count stays 1. With the hard
    // link it must still be 2; a new file renamed over one name would split the pair and leave 1.
    QCOMPARE(int(st.st_nlink), symbolic ? 1 : 2);
    QCOMPARE(Entries(tmp.path()), (QStringList{QStringLiteral("file.txt"), QStringLiteral("link.txt")}));
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::saveDialogAsTheUserSeesIt()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    for (const char* name : {"a.txt", "README", "b.dat"})
        QVERIFY(WriteAll(tmp.filePath(QLatin1String(name)), "x"));

    DialogFixture f;
    f.Start(0);
    ShowInReceiveArea(*f.dlg, QStringLiteral("AB"));
    // The step only gathers what it sees, and the comparisons follow once the dialog is closed. A
    // check that fails inside the lambda returns from the lambda alone, and this function goes on.
    QString title, selected, suffix, typedAfterSwitch;
    QStringList shownFilters, listedFirst, listedAll;
    // Each flag starts with the opposite of the value expected below, so a step that never ran
    // cannot pass.
    bool native = true, confirms = false, saveMode = false;
    // Made before the click, because its steps run while the click on the save button is still
    // being handled.
    ModalScript script({[&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        QVERIFY(dlg);
        title = dlg->windowTitle();
        selected = dlg->selectedNameFilter();
        suffix = dlg->defaultSuffix();
        native = !dlg->testOption(QFileDialog::DontUseNativeDialog);
        confirms = !dlg->testOption(QFileDialog::DontConfirmOverwrite);
        saveMode = dlg->acceptMode() == QFileDialog::AcceptSave;
        // This is the object name Qt gives the type list in its own file dialog. A native dialog
        // would have no such child.
        auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        for (int i = 0; i < types->count(); ++i)
            shownFilters << types->itemText(i);
        GoTo(dlg, tmp.path(), QStringLiteral("a.txt"));
        listedFirst = Listed(dlg);
        // The user picks the second entry; a name typed before keeps its
        // extension.
        QWidget* name = dlg->focusWidget();
        Type(dlg, QStringLiteral("keep.txt"));
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        // The list is refreshed with a delay after the filter changes. README has no extension, so
        // its appearance shows that the second filter is in effect.
        QVERIFY(DialogFixture::WaitFor([&] { return Listed(dlg).contains(QStringLiteral("README")); }));
        listedAll = Listed(dlg);
        typedAfterSwitch = qobject_cast<QLineEdit*>(name)->text();
        // The arrow key needed the focus on the type list; it goes back to the name field before
        // the next name is typed.
        name->setFocus();
        TypeAndEnter(dlg, QStringLiteral("noext"));
    }});
    f.Click(IDC_BUTTON_SAVEFILE);
    QVERIFY(script.Finished());
    QVERIFY(!script.RejectedAny());

    QCOMPARE(title, QStringLiteral("保存接收区的数据为文件"));
    QCOMPARE(shownFilters, (QStringList{QStringLiteral("TestData File(*.txt)"), QStringLiteral("All File(*.*)")}));
    QCOMPARE(selected, QStringLiteral("TestData File(*.txt)"));
    QCOMPARE(suffix, QStringLiteral("txt"));
    QVERIFY(!native);
    QVERIFY(confirms);
    QVERIFY(saveMode);
    QCOMPARE(listedFirst, QStringList{QStringLiteral("a.txt")});
    QCOMPARE(listedAll, (QStringList{QStringLiteral("README"), QStringLiteral("a.txt"), QStringLiteral("b.dat")}));
    QCOMPARE(typedAfterSwitch, QStringLiteral("keep.txt"));
    // The name typed without extension got ".txt".
    QCOMPARE(ReadAll(tmp.filePath(QStringLiteral("noext.txt"))), Utf16Le(QStringLiteral("AB")));
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("noext"))));
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::overwriteQuestion_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("replace") << true;
    QTest::newRow("keep") << false;
}

void DialogToolsTest::overwriteQuestion()
{
    QFETCH(bool, confirm);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("old.txt"));
    const QByteArray old = "an older and longer content";
    QVERIFY(WriteAll(path, old));

    DialogFixture f;
    f.Start(0);
    ShowInReceiveArea(*f.dlg, QStringLiteral("AB"));
    QString question;
    bool asked = false, stillOpen = false;
    // The steps answer the modal windows in the order they appear: the file dialog, then the
    // question whether to replace the file.
    std::vector<ModalScript::Step> steps = {
        [&](QWidget* w) {
            GoTo(w, tmp.path(), QStringLiteral("old.txt"));
            TypeAndEnter(w, QStringLiteral("old"));  // ".txt" comes with the default suffix
        },
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            asked = true;
            question = box->text();
            QAbstractButton* answer = box->button(confirm ? QMessageBox::Yes : QMessageBox::No);
            QVERIFY(answer);
            QTest::mouseClick(answer, Qt::LeftButton);
        }};
    // After "No" the file dialog is in front again and needs a third step to close it. After "Yes"
    // no further window comes, so the step is added for this row only.
    if (!confirm)
        steps.push_back([&](QWidget* w) {
            // Back in the file dialog, which the user then cancels.
            stillOpen = qobject_cast<QFileDialog*>(w) != nullptr;
            KeyToWindow(w, Qt::Key_Escape);
        });
    ModalScript script(std::move(steps));
    f.Click(IDC_BUTTON_SAVEFILE);
    QVERIFY(script.Finished());
    QVERIFY(!script.RejectedAny());
    QVERIFY(asked);
    QVERIFY2(question.contains(QStringLiteral("old.txt")), qPrintable(question));
    QCOMPARE(ReadAll(path), confirm ? Utf16Le(QStringLiteral("AB")) : old);
    if (!confirm)
        QVERIFY(stillOpen);
    // Also shows that the name typed as "old" made no second file without the extension.
    QCOMPARE(Entries(tmp.path()), QStringList{QStringLiteral("old.txt")});
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::cancelTouchesNothing()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("old.txt"));
    QVERIFY(WriteAll(path, "untouched"));
    DialogFixture f;
    f.Start(0);
    CtavoDlg& d = *f.dlg;
    f.Item(IDC_EDIT_SEND)->setFocus();
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("typed"));
    ShowInReceiveArea(d, QStringLiteral("AB"));
    // Members that differ from their controls: an exchange either way would
    // make them meet.
    d.m_strSend = u"member only";
    d.m_strReceive = u"receive member";

    ModalScript script({[&](QWidget* w) {
        GoTo(w, tmp.path(), QStringLiteral("old.txt"));
        // The name of an existing file is entered first, so that the dialog is cancelled at a
        // point where accepting it could have replaced something.
        Type(w, QStringLiteral("old.txt"));
        auto* buttons = w->findChild<QDialogButtonBox*>();
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Cancel));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }});
    f.Click(IDC_BUTTON_SAVEFILE);
    QVERIFY(script.Finished());
    QVERIFY(!script.RejectedAny());
    QCOMPARE(ReadAll(path), QByteArray("untouched"));
    QCOMPARE(Entries(tmp.path()), QStringList{QStringLiteral("old.txt")});
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("typed"));
    QCOMPARE(d.m_strSend.str(), QStringLiteral("member only"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("AB"));
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("receive member"));
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");    // in the temporary folder
    QTest::addColumn<int>("sizeLimit");   // bytes a file may grow to; 0: none
    QTest::addColumn<int>("repeat");      // of the 14 units of the text
    QTest::addColumn<QString>("reason");
    // The message is expected to carry the system's own wording, so it is taken from strerror here
    // instead of being written out, and fits whatever locale the test runs in.
    const QString tooLarge = QString::fromLocal8Bit(strerror(EFBIG));
    // A long text fails in the first pieces, a short one in its only one.
    QTest::newRow("file size limit, long text") << QStringLiteral("old.txt") << 4096 << 4000 << tooLarge;
    // The text has 100 * 14 = 1400 units, or 2800 bytes, against a limit of 512. The long row
    // above has 56000 units, or 112000 bytes, against 4096.
    QTest::newRow("file size limit, short text") << QStringLiteral("old.txt") << 512 << 100 << tooLarge;
    QTest::newRow("missing folder")
        << QStringLiteral("missing/old.txt") << 0 << 10 << QString::fromLocal8Bit(strerror(ENOENT));
}

void DialogToolsTest::failedSaveKeepsOldFile()
{
    QFETCH(QString, name);
    QFETCH(int, sizeLimit);
    QFETCH(int, repeat);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(name);
    const QByteArray old = "the old file";
    // False only in the row with the missing folder, where no old file can be made. The listing
    // below is taken afterwards and so holds the old file where there is one.
    const bool hasOld = WriteAll(path, old);
    const QStringList entries = Entries(tmp.path());

    DialogFixture f;
    f.Start(0);
    const QString text = QStringLiteral("received text ").repeated(repeat);
    ShowInReceiveArea(*f.dlg, text);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Nothing may be logged to a file while the limit holds.
    struct sigaction ignore{}, previous{};
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with EFBIG instead, the reason the table expects.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    if (sizeLimit > 0) {
        // Only the soft limit is lowered. The hard one stays as it was, so that a process without
        // root can raise the soft limit again afterwards.
        rlimit low = saved;
        low.rlim_cur = rlim_t(sizeLimit);
        setrlimit(RLIMIT_FSIZE, &low);
    }
    SaveTo(f, path);
    // Limit and signal action are restored before the first check: a failing check leaves the
    // function at once, and both would otherwise stay in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    QCOMPARE(int(f.boxes.size()), 1);
    QVERIFY2(f.boxes[0].text.contains(path), qPrintable(f.boxes[0].text));
    QVERIFY2(f.boxes[0].text.contains(reason), qPrintable(f.boxes[0].text));
    QCOMPARE(f.boxes[0].type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONERROR));
    if (hasOld)
        QCOMPARE(ReadAll(path), old);
    // Nothing new may be left in the folder, such as a part of the text under a temporary name.
    QCOMPARE(Entries(tmp.path()), entries);

    // The program goes on: the same save works once the cause is gone.
    if (sizeLimit > 0) {
        // The message of the failed save is dropped, so that the next check sees only what the
        // second one brings. The missing folder is still missing, so that row is not repeated.
        f.boxes.clear();
        SaveTo(f, path);
        QVERIFY(f.boxes.empty());
        QCOMPARE(ReadAll(path), Utf16Le(text));
    }
}

void DialogToolsTest::saveAsAnotherUser_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("writable file in a read-only folder") << true;
    QTest::newRow("file of another owner, writable by its group") << false;
}

void DialogToolsTest::saveAsAnotherUser()
{
    QFETCH(bool, readOnlyFolder);
    const bool root = geteuid() == 0;
    // Only this row needs a file owned by root while the worker is somebody else. The read-only
    // folder works for an ordinary user too, with the worker running as the same user.
    if (!readOnlyFolder && !root)
        LUMEO_CANNOT_RUN("needs root to set up a file of another owner");
    QVERIFY2(g_helper > 0, "the helper process runs");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/saved.txt");
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray nativePath = QFile::encodeName(path);
    QVERIFY(WriteAll(path, QByteArray(300, 'o')));
    // The worker runs as nobody when we are root, else as ourselves.
    const uid_t user = root ? NobodyUid() : geteuid();
    const gid_t group = root ? NobodyGid() : getegid();
    // QTemporaryDir makes its folder for the owner alone, so the worker could not even reach the
    // folder inside it.
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    if (readOnlyFolder) {
        // The worker owns the file and may write it, but mode 0555 lets it neither create nor
        // rename anything in the folder. The save can therefore succeed only by writing into the
        // existing file. The folder loses its write permission last.
        QCOMPARE(::chown(nativeFolder.constData(), user, group), 0);
        QCOMPARE(::chown(nativePath.constData(), user, group), 0);
        QCOMPARE(::chmod(nativePath.constData(), 0644), 0);
        QCOMPARE(::chmod(nativeFolder.constData(), 0555), 0);
    } else {
        // Here the worker may create files in the folder, but the file belongs to root and is open
        // to it only through the group. Replacing it with a new file would make the worker the
        // owner, which the comparison of st_uid would show.
        QCOMPARE(::chown(nativeFolder.constData(), user, group), 0);
        QCOMPARE(::chown(nativePath.constData(), 0, group), 0);
        QCOMPARE(::chmod(nativePath.constData(), 0660), 0);
    }
    struct stat before;
    QCOMPARE(::stat(nativePath.constData(), &before), 0);

    const int status = SaveAsUser(path);
    ::chmod(nativeFolder.constData(), 0755);  // so that the folder can go
    // The helper's -1 and a worker killed by a signal fail the first condition; the exit codes 1
    // to 3 fail the second.
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
             qPrintable(QStringLiteral("worker status %1").arg(status)));
    QCOMPARE(ReadAll(path), Utf16Le(QStringLiteral("AB")));
    QCOMPARE(Entries(folder), QStringList{QStringLiteral("saved.txt")});
    struct stat after;
    QCOMPARE(::stat(nativePath.constData(), &after), 0);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
}

void DialogToolsTest::copyTakesTheWholeReceiveArea()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.Item(IDC_EDIT_SEND)->setFocus();
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("send side"));
    f.OpenPort();
    // The 300 lines make 300 * 7 + 792 digits = 2892 bytes, meant to be far more than the area
    // shows at once.
    QByteArray lines;
    for (int i = 1; i <= 300; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    f.pty.Write(lines);
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == lines.size(); }));
    const QString received = QString::fromLatin1(lines);
    auto* area = qobject_cast<fw::LogArea*>(f.Item(IDC_EDIT_RECEIVE));
    QVERIFY(area);
    const qint64 last = area->textLength() - 1;
    // The view follows the end; once the data has settled the user scrolls
    // to the top.
    QVERIFY(DialogFixture::WaitFor([&] { return !area->characterRect(last).isEmpty(); }));
    QTest::qWait(500);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
    QTest::qWait(300);
    QVERIFY(!area->characterRect(0).isEmpty());
    // The last character must be out of view before the copy, or finding it in view at the end
    // would prove nothing.
    QVERIFY(area->characterRect(last).isEmpty());

    // Emptied first, so that a text left from before cannot pass for the result of the click.
    QGuiApplication::clipboard()->clear();
    f.Click(IDC_BUTTON_COPYALL);
    QCOMPARE(QGuiApplication::clipboard()->text(), received);
    // All of it selected, as an assistive client reads it, and the end in view.
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(area);
    QVERIFY(acc && acc->textInterface());
    // Neither -1 is a valid result, so a call that left the two values unset would fail the
    // comparisons.
    int start = -1, end = -1;
    acc->textInterface()->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, int(received.size()));
    // Waits because the view may scroll only after the click has returned.
    QVERIFY(DialogFixture::WaitFor([&] { return !area->characterRect(last).isEmpty(); }));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("send side"));
    QVERIFY(f.boxes.empty());
}

void DialogToolsTest::messageBoxes_data()
{
    QTest::addColumn<fw::UINT>("type");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("key");
    QTest::newRow("plain, Enter") << fw::UINT(fw::MB_OK) << int(QMessageBox::NoIcon) << int(Qt::Key_Return);
    QTest::newRow("plain, Esc") << fw::UINT(fw::MB_OK) << int(QMessageBox::NoIcon) << int(Qt::Key_Escape);
    QTest::newRow("exclamation") << fw::UINT(fw::MB_OK | fw::MB_ICONEXCLAMATION)
                                 << int(QMessageBox::Warning) << int(Qt::Key_Return);
    QTest::newRow("error") << fw::UINT(fw::MB_OK | fw::MB_ICONERROR) << int(QMessageBox::Critical)
                           << int(Qt::Key_Escape);
}

void DialogToolsTest::messageBoxes()
{
    QFETCH(fw::UINT, type);
    QFETCH(int, icon);
    QFETCH(int, key);
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    int shownIcon = -1;
    QStringList buttons;
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    // Starts as true, so the rows without an icon pass only if the step has looked at the box.
    bool iconShown = true;
    ModalScript script({[&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        shownIcon = int(box->icon());
        iconShown = !box->iconPixmap().isNull();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        KeyToWindow(box, Qt::Key(key));
    }});
    // The text contains markup on purpose: it has to come back unchanged with the format
    // PlainText, so the tags are shown as characters and not taken as bold type.
    const int result = fw::ShowMessageBox({&owner, QStringLiteral("<b>串口还未打开</b>"),
                                           QStringLiteral("提醒你"), type});
    QVERIFY(script.Finished());
    QVERIFY(!script.RejectedAny());
    // Holds for the Esc rows as well: with OK as the only button, closing the box by that key also
    // counts as OK.
    QCOMPARE(result, int(fw::IDOK));
    QCOMPARE(shownIcon, icon);
    QCOMPARE(iconShown, icon != int(QMessageBox::NoIcon));
    QCOMPARE(buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(title, QStringLiteral("提醒你"));
    QCOMPARE(text, QStringLiteral("<b>串口还未打开</b>"));
    QCOMPARE(format, Qt::PlainText);
}

int main(int argc, char** argv)
{
    StartHelper();
    int result;
    {
        // The block destroys the test and the application before the helper is stopped, and
        // `result` stands outside it to survive them. The main function is written out, not made
        // by QTEST_MAIN, because the helper has to be forked before the application exists.
        QApplication app(argc, argv);
        DialogToolsTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    // Runs after the last test, since saveAsAnotherUser needs the helper, and before the exit, so
    // that the helper is waited for and does not outlive the program.
    StopHelper();
    return result;
}

#include "dialog_tools_test.moc"
