#include "platform/Documents.h"

#include "tests/settings/TempHome.h"
#include "tests/support/NonRegularFile.h"

#include <QDir>
#include <QProcess>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(DocumentsTest, FollowsTheUserDirsFileOrFallsBackToDocuments) {
    struct TCase {
        QByteArray userDirs; // empty: no user-dirs.dirs
        QString expected;    // below the home folder
    };
    // The last row ends in a slash, which the result must drop: "$HOME/Документы/" gives the home
    // folder plus "/Документы".
    const TCase cases[] = {
        {QByteArray(), QStringLiteral("/Documents")},
        {QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"), QStringLiteral("/Dokumente")},
        {QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Документы/\"\n"), QStringLiteral("/Документы")},
    };
    for (const TCase& c : cases) {
        // A fresh home for each row keeps one row's user-dirs.dirs from being read in the next.
        TTempHome home;
        if (!c.userDirs.isEmpty()) {
            TTempHome::WriteFile(home.Path() + QStringLiteral("/.config/user-dirs.dirs"),
                                 c.userDirs);
        }
        EXPECT_EQ(TDocuments::Path(), home.Path() + c.expected);
        // The folder is only named, not made.
        EXPECT_FALSE(QDir(home.Path() + c.expected).exists());
    }
}

// user-dirs.dirs as a FIFO held both programs at their start for good, before anything was
// said; as anything but a regular file it is as if it were missing.
TEST(DocumentsTest, AUserDirsFileThatIsNoFileIsAsIfMissing) {
    for (const TNonRegularFile kind : allNonRegularFiles) {
        TTempHome home;
        const QString path = home.Path() + QStringLiteral("/.config/user-dirs.dirs");
        ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/.config")));
        if (!MakeNonRegularFile(kind, path)) {
            continue; // this system has no such thing
        }
        EXPECT_EQ(TDocuments::Path(), home.Path() + QStringLiteral("/Documents"))
            << NonRegularFileName(kind);
    }
}

// HOME as it was, whatever a case does to it.
class THomeVariable {
public:
    THomeVariable() : had(qEnvironmentVariableIsSet("HOME")), value(qgetenv("HOME")) {}
    THomeVariable(const THomeVariable&) = delete;
    THomeVariable& operator=(const THomeVariable&) = delete;
    ~THomeVariable() {
        if (had) {
            qputenv("HOME", value);
        } else {
            qunsetenv("HOME");
        }
    }

private:
    bool had;
    QByteArray value;
};

// The home in the user's entry, as getent reads it.
QString HomeByGetent() {
    QProcess getent;
    getent.start(QStringLiteral("getent"), {QStringLiteral("passwd"), QString::number(::getuid())});
    if (!getent.waitForFinished(10000) || getent.exitCode() != 0) {
        return QString();
    }
    const QList<QByteArray> fields = getent.readAllStandardOutput().trimmed().split(':');
    return fields.size() >= 6 ? QFile::decodeName(fields[5]) : QString();
}

// A unit of a service may start the recorder with no HOME: Qt takes the root for a home, and the
// settings and records went to /Documents. The user's entry in the system names the home then;
// a relative HOME names none.
TEST(DocumentsTest, WithoutHomeTheUsersEntryNamesItAndARelativeOneNone) {
    const THomeVariable keep;
    const QString home = HomeByGetent();
    ASSERT_TRUE(QDir::isAbsolutePath(home)) << "getent names no home for this user";
    for (const bool empty : {false, true}) {
        if (empty) {
            qputenv("HOME", "");
        } else {
            qunsetenv("HOME");
        }
        const TDocuments::TFolder found = TDocuments::Find();
        EXPECT_EQ(found.path, QDir::cleanPath(home + QStringLiteral("/Documents"))) << empty;
        EXPECT_TRUE(found.why.isEmpty()) << found.why.toStdString();
    }
    qputenv("HOME", "relative/home");
    const TDocuments::TFolder relative = TDocuments::Find();
    EXPECT_TRUE(relative.path.isEmpty()) << relative.path.toStdString();
    EXPECT_TRUE(relative.why.contains(QStringLiteral("«relative/home»")))
        << relative.why.toStdString();
}

// No HOME and no entry for the user (a user id of a user namespace that /etc/passwd does not
// know): no folder, and why. Looked at from a child in a namespace of its own, mapped to an id
// the system has no entry for; it only looks.
TEST(DocumentsTest, WithNoHomeAndNoEntryThereIsNoFolder) {
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe), 0);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        QByteArray said = "no namespace";
        if (::unshare(CLONE_NEWUSER) == 0) {
            const QByteArray users = "54321 " + QByteArray::number(uid) + " 1";
            const QByteArray groups = "54321 " + QByteArray::number(gid) + " 1";
            const auto put = [](const char* file, const QByteArray& text) {
                const int fd = ::open(file, O_WRONLY);
                const bool done =
                    fd >= 0 && ::write(fd, text.constData(), text.size()) == text.size();
                if (fd >= 0) {
                    ::close(fd);
                }
                return done;
            };
            if (put("/proc/self/uid_map", users) && put("/proc/self/setgroups", "deny") &&
                put("/proc/self/gid_map", groups)) {
                qunsetenv("HOME");
                const TDocuments::TFolder found = TDocuments::Find();
                said = "path=" + found.path.toUtf8() + "\nwhy=" + found.why.toUtf8();
            }
        }
        [[maybe_unused]] const ssize_t put = ::write(pipe[1], said.constData(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray said;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, n);
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (said == "no namespace") {
        GTEST_SKIP() << "no user namespace here to stand for a user the system does not know";
    }
    const QString text = QString::fromUtf8(said);
    EXPECT_TRUE(text.startsWith(QStringLiteral("path=\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("HOME"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("записи о пользователе"))) << text.toStdString();
}

} // namespace
