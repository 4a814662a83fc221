// The system menu's "记录到文件..." and "时间戳" chosen while the port is
// open, in the real dialog: the capture file read back holds the marker of
// each switch, never a false open or close, and between the markers
// exactly what the board sent.
#include "dialogfixture.h"

#include "capture.h"
#include "capturefile.h"

#include <QTemporaryDir>

class DialogCaptureTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        comm::SetCapturePattern({});
        comm::SetCaptureTimestamps(false);
        fw::testing::SetFileDialogHook({});
    }

    void menuSwitchesWithThePortOpen()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("menu.log"));
        int asked = 0;
        fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) {
            ++asked;
            return file;
        });
        DialogFixture f;
        f.Start();
        auto menu = [&](fw::UINT id) { f.dlg->Dispatch(fw::WM_SYSCOMMAND, id); };
        QByteArray sent;
        // What the board sends, until the receive area shows all it sent.
        auto board = [&](const QByteArray& bytes) {
            sent += bytes;
            f.pty.Write(bytes);
            QVERIFY2(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE) == QString::fromLatin1(sent); }),
                     qPrintable(f.Text(IDC_EDIT_RECEIVE)));
        };
        menu(CtavoDlg::IDM_TIMESTAMPS);
        menu(CtavoDlg::IDM_CAPTURE);
        QCOMPARE(asked, 1);
        f.OpenPort();
        board("one\r\n");
        menu(CtavoDlg::IDM_TIMESTAMPS);  // off
        board("two");
        menu(CtavoDlg::IDM_TIMESTAMPS);  // on, in mid-line
        board("three\n");
        menu(CtavoDlg::IDM_CAPTURE);  // off: the file is not asked for
        QCOMPARE(asked, 1);
        board("unrecorded\n");
        menu(CtavoDlg::IDM_CAPTURE);  // on again
        QCOMPARE(asked, 2);
        board("four");
        QVERIFY(f.PortOpen());
        QVERIFY(f.boxes.empty());
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(!f.PortOpen());

        const QString at = QStringLiteral("COM15 ") + f.pty.path + QStringLiteral(" 19200,n,8,1");
        const QStringList expected = {
            capturefile::Marker("打开 " + at),
            capturefile::Data("one\r\n"),
            capturefile::Marker("停止加时间戳 " + at),
            capturefile::Data("two"),
            capturefile::Marker("开始加时间戳 " + at),
            capturefile::Data("three\n"),
            capturefile::Marker("停止记录 " + at),
            capturefile::Marker("开始记录 " + at),
            capturefile::Data("four"),
            capturefile::Marker("关闭 " + at),
        };
        CAPTURE_COMPARE(capturefile::Parse(capturefile::Read(file), true), expected);
    }
};

QTEST_MAIN(DialogCaptureTest)
#include "dialog_capture_test.moc"
