#include "app/MainWindow.h"
#include "app/Recording.h"
#include "app/WindowTitle.h"
#include "platform/AppFonts.h"
#include "platform/ConsoleLine.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/OutsideText.h"
#include "platform/QtComponentFactory.h"
#include "platform/RunningProgram.h"
#include "settings/Profile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStringList>
#include <cstring>
#include <memory>
#include <optional>

namespace {

const char helpText[] =
    "Использование: varnel [--profile ИМЯ] [--help | --version] [ЗАПИСЬ.csv]\n"
    "\n"
    "Панель управления прибором Varnel: раз в секунду опрашивает прибор по Modbus RTU\n"
    "через последовательный порт и показывает напряжение, ток, активную и полную\n"
    "мощность и коэффициент мощности. Порт, скорость и показываемые величины\n"
    "выбираются в окне и хранятся в папке документов, в Orlamet/Varnel/Settings.txt.\n"
    "С файлом записи открывает и его график в отдельном окне.\n"
    "\n"
    "  --profile ИМЯ  свои настройки и записи для этого прибора: Orlamet/Varnel/Профили/ИМЯ;\n"
    "                 профиль открыт одной программой за раз\n"
    "  -h, --help     показать эту справку и выйти\n"
    "  -v, --version  показать версию и выйти\n";

bool IsOneOf(const char* argument, const char* shortName, const char* longName) {
    return std::strcmp(argument, shortName) == 0 || std::strcmp(argument, longName) == 0;
}

// The title of the box a refusal is shown in where standard error goes nowhere (Windows).
const QString boxTitle = QStringLiteral("Varnel");

void Refuse(const QString& text) {
    SayCommandLineRefusal(boxTitle, QStringLiteral("varnel: ") + text);
}

// The icon theme first, so that a desktop's own rendering of it wins; the file this package
// installs beside the program otherwise, as a bare X session has no theme that lists it.
QIcon WindowIcon() {
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/" VARNEL_ICON_FROM_BINDIR));
    return QIcon::fromTheme(QStringLiteral("varnel"),
                            QFileInfo::exists(installed) ? QIcon(installed) : QIcon());
}

// "--profile NAME" or "--profile=NAME" taken out of the arguments; nullopt with a message on
// standard error when it is malformed.
std::optional<QString> TakeProfile(int& argc, char** argv) {
    QString profile;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--profile") == 0) {
            if (i + 1 >= argc) {
                Refuse(QStringLiteral("после --profile нужно имя профиля"));
                return std::nullopt;
            }
            profile = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(argument, "--profile=", 10) == 0) {
            profile = QString::fromLocal8Bit(argument + 10);
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        if (!TProfile::IsValidName(profile)) {
            Refuse(TProfile::NameRule());
            return std::nullopt;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return profile;
}

// Two processes on one profile would write over each other's settings and fight for its port:
// the second says so and touches nothing. A panel without a profile holds nothing, as ever.
bool HoldProfile(const QString& profile, std::optional<TInstanceLock>& lock) {
    if (profile.isEmpty()) {
        return true;
    }
    lock.emplace(TProfile::Folder(profile));
    if (lock->TryLock()) {
        return true;
    }
    if (lock->HeldByOther()) {
        TMessageBox::Show(TProfile::AlreadyOpenText(profile, lock->Holder()));
    } else {
        TMessageBox::ShowError(TProfile::LockFailedText(profile, lock->FailureText()));
    }
    return false;
}

// The main window, and beside it the record the program was given, if any; none when the window
// could not be made (its box has said why).
std::unique_ptr<TMainWindow> ShowWindow(TComponentFactory& factory, const QString& profile,
                                        const QString& record) {
    std::unique_ptr<TMainWindow> window;
    TMessageBox::Guard([&] { window = std::make_unique<TMainWindow>(factory, profile); });
    if (!window) {
        return nullptr;
    }
    window->show();
    if (!record.isEmpty()) {
        TMessageBox::Guard([&] { window->Recording().OpenRecord(record); });
    }
    return window;
}

} // namespace

int main(int argc, char** argv) {
    // Seen by the setup program, which replaces no file of a running program.
    const TRunningProgram running("varnel");
    // Answered before the toolkit starts: they must work with no display at all.
    for (int i = 1; i < argc; ++i) {
        if (IsOneOf(argv[i], "-h", "--help")) {
            SayCommandLineAnswer(boxTitle, QString::fromUtf8(helpText));
            return 0;
        }
        if (IsOneOf(argv[i], "-v", "--version")) {
            SayCommandLineAnswer(boxTitle, QStringLiteral("varnel " VARNEL_VERSION "\n"));
            return 0;
        }
    }

    // Refused before anything is created: a bad name makes no folder.
    const std::optional<QString> profile = TakeProfile(argc, argv);
    if (!profile) {
        return 2;
    }

    // The bench trace (QT_LOGGING_RULES="varnel.*.debug=true") reads as a timeline; a pattern
    // of the user's own still wins.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN")) {
        qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{category}: %{message}"));
    }
    QApplication application(argc, argv);
    // The toolkit has taken its own options (-platform, -style...) out; what is left may be one
    // record to open (a file manager's "Open with"), and anything else is a typo.
    const QStringList arguments = QCoreApplication::arguments();
    const bool withRecord = arguments.size() == 2 && !arguments.at(1).startsWith(QChar('-'));
    if (arguments.size() > 1 && !withRecord) {
        Refuse(QStringLiteral("неизвестный параметр: %1\nСправка: varnel --help")
                   .arg(TOutsideText::Escaped(arguments.at(1))));
        return 2;
    }
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    TWindowTitle::SetDemo(qEnvironmentVariable("VARNEL_DEMO") == QLatin1String("1"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.orlamet.varnel"));
    QApplication::setWindowIcon(WindowIcon());

    TAppFonts::Register();
    std::optional<TInstanceLock> lock;
    if (!HoldProfile(*profile, lock)) {
        return 1;
    }
    TQtComponentFactory factory;
    std::unique_ptr<TMainWindow> window = ShowWindow(
        factory, *profile, withRecord ? QFileInfo(arguments.at(1)).absoluteFilePath() : QString());
    return window ? application.exec() : 1;
}
