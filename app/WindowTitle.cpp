/*
 * Marks titles by one process-wide flag read at each call, so SetDemo must precede Of.
 */
#include "app/WindowTitle.h"

namespace {

bool& Demo() {
    static bool demo = false;
    return demo;
}

} // namespace

QString TWindowTitle::Of(const QString& title) {
    return Demo() ? title + QStringLiteral(" (демо)") : title;
}

void TWindowTitle::SetDemo(bool demo) {
    Demo() = demo;
}
