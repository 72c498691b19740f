// Saves the X screen ($DISPLAY), or the rectangle X Y W H of it, as a PNG: the picture of a
// Windows program under wine on Xvfb, taken by tools/windows-install-test.sh and
// tools/windows-bench-test.sh, which build this on the host with its Qt.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: screen-grab OUT.png [X Y W H]\n");
        return 2;
    }
    int rect[4] = {0, 0, -1, -1};
    for (int i = 0; argc == 6 && i < 4; ++i) {
        rect[i] = std::atoi(argv[2 + i]);
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0, rect[0], rect[1], rect[2], rect[3])
                                  .save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screen-grab: cannot save the screen to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
