// The names that resolvedPath gives: the user's own wherever the text and the system mean the same
// file, the system's file where a ".." follows a linked folder, and names relative to a working
// folder too deep to be named whole; and which names lead to the same file.

#include "batch/resolvedpath.h"
#include "batchfixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <unistd.h>

namespace {

// Makes `folder` the working folder of the process until the end of the scope.
class WorkingFolder
{
public:
    explicit WorkingFolder(const QString &folder)
        : m_previous(QDir::currentPath())
    {
        m_entered = QDir::setCurrent(folder);
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    bool entered() const { return m_entered; }

private:
    QString m_previous;
    bool m_entered = false;
};

bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// In `root`: real/x.stl and real/sub/h.stl; w/link and other/link, links to ../real and
// ../real/sub; other/sub, where the text of other/link/../sub leads; w/filelink, a link to
// ../real/x.stl; chain, a link to the link w/link; absolute, a link to real/sub by its absolute
// name; loop, a link to itself.
bool makeTree(const QString &root)
{
    QDir dir(root);
    return dir.mkpath(QStringLiteral("real/sub")) && dir.mkpath(QStringLiteral("other/sub")) &&
           dir.mkpath(QStringLiteral("w")) &&
           batchtest::writeAll(root + QStringLiteral("/real/x.stl"), "x") &&
           batchtest::writeAll(root + QStringLiteral("/real/sub/h.stl"), "h") &&
           makeLink(QStringLiteral("../real"), root + QStringLiteral("/w/link")) &&
           makeLink(QStringLiteral("../real/sub"), root + QStringLiteral("/other/link")) &&
           makeLink(QStringLiteral("../real/x.stl"), root + QStringLiteral("/w/filelink")) &&
           makeLink(QStringLiteral("w/link"), root + QStringLiteral("/chain")) &&
           makeLink(root + QStringLiteral("/real/sub"), root + QStringLiteral("/absolute")) &&
           makeLink(QStringLiteral("loop"), root + QStringLiteral("/loop"));
}

} // namespace

class TestResolvedPath : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void deepWorkingFolder_data();
    void deepWorkingFolder();
    void sameFile_data();
    void sameFile();
};

void TestResolvedPath::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // "@" stands for the root of the tree (makeTree), which is the working folder.
    QTest::newRow("through a linked folder") << "w/link/x.stl"
                                             << "@/w/link/x.stl";
    QTest::newRow("absolute, through a linked folder") << "@/w/link/x.stl"
                                                       << "@/w/link/x.stl";
    QTest::newRow("a link at the end") << "w/filelink"
                                       << "@/w/filelink";
    QTest::newRow("dots and repeated slashes") << "./w//link/./x.stl"
                                               << "@/w/link/x.stl";
    QTest::newRow("a folder in a linked folder, then ..") << "w/link/sub/../x.stl"
                                                          << "@/w/link/x.stl";
    QTest::newRow("a folder, ending in a slash") << "w/link/"
                                                 << "@/w/link";
    QTest::newRow("the parent of the top folder") << "/../@/real/x.stl"
                                                  << "@/real/x.stl";
    // Where the system leaves the folder a link leads to, not the link's own.
    QTest::newRow("a linked folder, then ..") << "other/link/../sub/h.stl"
                                              << "@/real/sub/h.stl";
    QTest::newRow("absolute, a linked folder, then ..") << "@/other/link/../sub/h.stl"
                                                        << "@/real/sub/h.stl";
    QTest::newRow("a link to a linked folder, then ..") << "chain/../x.stl"
                                                        << "@/x.stl";
    QTest::newRow("a link to an absolute name, then ..") << "absolute/../x.stl"
                                                         << "@/real/x.stl";
    QTest::newRow("a linked folder, then .. twice") << "other/link/../../x.stl"
                                                    << "@/x.stl";
    // Where the system cannot go on, the rest is left for it to refuse.
    QTest::newRow("a missing folder, then ..") << "missing/../real/x.stl"
                                               << "@/missing/../real/x.stl";
    QTest::newRow("a file taken for a folder") << "real/x.stl/../x.stl"
                                               << "@/real/x.stl/../x.stl";
    QTest::newRow("a file, ending in a slash") << "real/x.stl/"
                                               << "@/real/x.stl/";
    QTest::newRow("a loop of links, then ..") << "loop/../real/x.stl"
                                              << "@/loop/../real/x.stl";
}

void TestResolvedPath::names()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(makeTree(root));
    const WorkingFolder working(root);
    QVERIFY(working.entered());
    const QString path = resolvedPath(QString(name).replace(QLatin1Char('@'), root));
    QCOMPARE(path, QString(expected).replace(QLatin1Char('@'), root));
    // The name leads where the one given leads.
    QCOMPARE(QFileInfo(path).exists(), QFileInfo(QString(name).replace(QLatin1Char('@'), root)).exists());
}

void TestResolvedPath::deepWorkingFolder_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // "@" stands for the working folder's absolute name. It holds r.stl, sub/inner, sub/LONG
    // (a folder of 250 bytes) and link, a link to sub/inner.
    const int deep = PATH_MAX + 600;
    QTest::newRow("a name in the folder") << deep << "r.stl"
                                          << "r.stl";
    QTest::newRow("dots and repeated slashes") << deep << "./sub//../r.stl"
                                               << "r.stl";
    QTest::newRow("a linked folder, then ..") << deep << "link/../r.stl"
                                              << "sub/r.stl";
    QTest::newRow("above the working folder") << deep << "sub/../../r.stl"
                                              << "../r.stl";
    const int nameable = PATH_MAX - 300;
    QTest::newRow("a nameable working folder") << nameable << "sub/../r.stl"
                                               << "@/r.stl";
    QTest::newRow("too long when made absolute") << nameable << "sub/LONG/../r.stl"
                                                 << "sub/r.stl";
}

// In a working folder whose absolute name is longer than the system takes, or a name that would
// be so when made absolute, the name stays relative to the working folder, which still reaches
// the file.
void TestResolvedPath::deepWorkingFolder()
{
    QFETCH(int, depth);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    batchtest::DeepFolder deep(root, depth);
    QVERIFY(deep.isValid());
    QVERIFY(deep.enter());
    const QString longName(250, QLatin1Char('n'));
    QVERIFY(QDir().mkpath(QStringLiteral("sub/inner")));
    QVERIFY(QDir().mkpath(QStringLiteral("sub/") + longName));
    QVERIFY(makeLink(QStringLiteral("sub/inner"), QStringLiteral("link")));
    QVERIFY(batchtest::writeAll(QStringLiteral("r.stl"), "r"));
    QVERIFY(batchtest::writeAll(QStringLiteral("sub/r.stl"), "s"));

    const QString path = resolvedPath(QString(name).replace(QStringLiteral("LONG"), longName));
    QCOMPARE(path,
             QString(expected).replace(QLatin1Char('@'), root + QLatin1Char('/') + deep.relativePath()));
    if (!path.startsWith(QLatin1String("..")))
        QVERIFY(QFileInfo(path).isFile());
}

void TestResolvedPath::sameFile_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("the same name") << "real/x.stl"
                                   << "real/x.stl" << true;
    QTest::newRow("a link to it") << "real/x.stl"
                                  << "w/filelink" << true;
    QTest::newRow("through a linked folder") << "w/link/x.stl"
                                             << "real/x.stl" << true;
    QTest::newRow("a linked folder, then ..") << "other/link/../sub/h.stl"
                                              << "real/sub/h.stl" << true;
    QTest::newRow("a hard link") << "real/x.stl"
                                 << "hard.stl" << false;
    QTest::newRow("another file") << "real/x.stl"
                                  << "real/sub/h.stl" << false;
    QTest::newRow("the same name in another folder") << "real/sub/h.stl"
                                                     << "other/sub/h.stl" << false;
    QTest::newRow("a loop of links") << "loop"
                                     << "loop" << false;
}

void TestResolvedPath::sameFile()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(makeTree(root));
    QVERIFY(batchtest::writeAll(root + QStringLiteral("/other/sub/h.stl"), "o"));
    QCOMPARE(::link(QFile::encodeName(root + QStringLiteral("/real/x.stl")).constData(),
                    QFile::encodeName(root + QStringLiteral("/hard.stl")).constData()),
             0);
    const WorkingFolder working(root);
    QVERIFY(working.entered());
    QCOMPARE(leadToSameFile(QFile::encodeName(a), QFile::encodeName(b)), same);
    QCOMPARE(leadToSameFile(QFile::encodeName(root + QLatin1Char('/') + a), QFile::encodeName(b)), same);
}

QTEST_GUILESS_MAIN(TestResolvedPath)
#include "tst_resolvedpath.moc"
