// The unpacked Windows package, started as a user starts it: with none of
// the build's folders on PATH, so that every DLL and plugin it loads must
// come from the package. LUMEO_PACKAGE_DIR names the folder (lumeo-VERSION).
#include "lumeoversion.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTranslator>

#include <windows.h>

namespace {

QString PackageDir()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("LUMEO_PACKAGE_DIR"));
}

QString Program() { return QDir::toNativeSeparators(PackageDir() + QStringLiteral("/lumeo.exe")); }

// The environment of a fresh session: the system's folders only, and no
// variable that points Qt at plugins outside the package.
QProcessEnvironment UserEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString windows = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\windows"));
    env.insert(QStringLiteral("PATH"), windows + QStringLiteral("\\system32;") + windows);
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH", "WINEPATH"})
        env.remove(QString::fromLatin1(name));
    return env;
}

struct WindowSearch {
    DWORD pid;
    QString title;
};

BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->pid || !IsWindowVisible(hwnd))
        return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    search->title = QString::fromWCharArray(title);
    return search->title.isEmpty();
}

QString VersionString(const QByteArray& info, const QString& block, const QString& key)
{
    const std::wstring path = (QStringLiteral("\\StringFileInfo\\") + block + QLatin1Char('\\') + key).toStdWString();
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.constData(), path.c_str(), &value, &length) || length == 0)
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t*>(value));
}

} // namespace

class WinPackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (PackageDir().isEmpty())
            QFAIL("LUMEO_PACKAGE_DIR is not set: run through tests/win/package_check.sh");
        QVERIFY2(QFileInfo::exists(Program()), qPrintable(Program()));
    }

    // --version reaches the caller's output: the program is a window
    // program, and its DLLs are the package's.
    void versionFromThePackageAlone()
    {
        QProcess p;
        p.setProcessEnvironment(UserEnvironment());
        p.start(Program(), {QStringLiteral("--version")});
        QVERIFY2(p.waitForFinished(60000), "lumeo.exe --version did not end within a minute");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
                 QStringLiteral("lumeo " LUMEO_VERSION));
    }

    // The main window appears: the platform plugin, the style and Qt's DLLs
    // all load from the package. Start-up under Wine takes a few seconds;
    // the bound is generous.
    void mainWindowAppears()
    {
        QProcess p;
        p.setProcessEnvironment(UserEnvironment());
        p.start(Program(), QStringList());
        QVERIFY2(p.waitForStarted(30000), qPrintable(p.errorString()));
        WindowSearch search{DWORD(p.processId()), QString()};
        QTRY_VERIFY_WITH_TIMEOUT(
            (EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search)), !search.title.isEmpty())
                || p.state() == QProcess::NotRunning,
            60000);
        const QByteArray output = p.readAll();
        const bool ran = p.state() == QProcess::Running;
        p.kill();
        p.waitForFinished(30000);
        QVERIFY2(ran, output.constData());
        QCOMPARE(search.title, QStringLiteral("Lumeo-V" LUMEO_VERSION));
    }

    // The standard dialogs speak Chinese: Qt's own catalogue is in the
    // package, where qt.conf points the program's Qt.
    void toolkitTranslationsBesideTheProgram()
    {
        const QString conf = PackageDir() + QStringLiteral("/qt.conf");
        QFile file(conf);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(conf));
        QVERIFY(file.readAll().contains("Translations = translations"));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral("qtbase_zh_CN"), PackageDir() + QStringLiteral("/translations")));
        const QString cancel = translator.translate("QPlatformTheme", "Cancel");
        QVERIFY2(!cancel.isEmpty() && cancel != QStringLiteral("Cancel"), qPrintable(cancel));
    }

    // What Explorer shows of the file: the version resource in both
    // languages, the icon, and the manifest linked in.
    void versionInformation_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        for (const char* block : {"080404b0", "040904b0"}) {
            const QString b = QString::fromLatin1(block);
            QTest::addRow("%s CompanyName", block) << b << "CompanyName" << "Lumeo Studio";
            QTest::addRow("%s ProductName", block) << b << "ProductName" << "Lumeo";
            QTest::addRow("%s ProductVersion", block) << b << "ProductVersion" << LUMEO_VERSION;
            QTest::addRow("%s OriginalFilename", block) << b << "OriginalFilename" << "lumeo.exe";
        }
        QTest::addRow("Chinese FileDescription") << "080404b0" << "FileDescription" << QStringLiteral("Lumeo 串口终端");
        QTest::addRow("English FileDescription") << "040904b0" << "FileDescription" << "Lumeo serial-port terminal";
    }

    void versionInformation()
    {
        QFETCH(QString, block);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const std::wstring program = Program().toStdWString();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        QVERIFY2(size > 0, "lumeo.exe has no version information");
        QByteArray info(int(size), '\0');
        QVERIFY(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
        QCOMPARE(VersionString(info, block, key), expected);
    }

    void iconAndManifest()
    {
        const std::wstring program = Program().toStdWString();
        HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        QVERIFY(module);
        const bool icon = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) != nullptr; // RT_GROUP_ICON
        const bool manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) != nullptr; // RT_MANIFEST
        FreeLibrary(module);
        QVERIFY2(icon, "lumeo.exe has no icon");
        QVERIFY2(manifest, "lumeo.exe has no manifest");
    }
};

QTEST_GUILESS_MAIN(WinPackageTest)
#include "win_package_test.moc"
