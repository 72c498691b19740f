#include "app/MainForm.h"
#include "app/Recording.h"
#include "platform/AppFonts.h"
#include "platform/MessageBox.h"
#include "platform/QtComponentFactory.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char helpText[] =
    "Использование: varnel [--help | --version] [ЗАПИСЬ.csv]\n"
    "\n"
    "Панель управления прибором Varnel: раз в секунду опрашивает прибор по Modbus RTU\n"
    "через последовательный порт и показывает напряжение, ток, активную и полную\n"
    "мощность и коэффициент мощности. Порт, скорость и показываемые величины\n"
    "выбираются в окне и хранятся в папке документов, в Orlamet/Varnel/Settings.txt.\n"
    "С файлом записи открывает и его график в отдельном окне.\n"
    "\n"
    "  -h, --help     показать эту справку и выйти\n"
    "  -v, --version  показать версию и выйти\n";

bool IsOneOf(const char* argument, const char* shortName, const char* longName) {
    return std::strcmp(argument, shortName) == 0 || std::strcmp(argument, longName) == 0;
}

// The icon theme first, so that a desktop's own rendering of it wins; the file this package
// installs beside the program otherwise, as a bare X session has no theme that lists it.
QIcon WindowIcon() {
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/" VARNEL_ICON_FROM_BINDIR));
    return QIcon::fromTheme(QStringLiteral("varnel"),
                            QFileInfo::exists(installed) ? QIcon(installed) : QIcon());
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts: they must work with no display at all.
    for (int i = 1; i < argc; ++i) {
        if (IsOneOf(argv[i], "-h", "--help")) {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (IsOneOf(argv[i], "-v", "--version")) {
            std::fputs("varnel " VARNEL_VERSION "\n", stdout);
            return 0;
        }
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
        std::fprintf(stderr, "varnel: неизвестный параметр: %s\nСправка: varnel --help\n",
                     arguments.at(1).toLocal8Bit().constData());
        return 2;
    }
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.orlamet.varnel"));
    QApplication::setWindowIcon(WindowIcon());

    TAppFonts::Register();
    TQtComponentFactory factory;
    std::unique_ptr<TForm1> form;
    TMessageBox::Guard([&] { form = std::make_unique<TForm1>(factory); });
    if (!form) {
        return 1;
    }
    form->show();
    if (withRecord) {
        const QString record = QFileInfo(arguments.at(1)).absoluteFilePath();
        TMessageBox::Guard([&] { form->Recording().OpenRecord(record); });
    }
    return application.exec();
}
