// Saves the whole X screen ($DISPLAY) as a PNG: the picture of a Windows program under wine on
// Xvfb, taken by tools/windows-install-test.sh, which builds this on the host with its Qt.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen-grab OUT.png\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screen-grab: cannot save the screen to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
