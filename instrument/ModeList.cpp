#include "instrument/ModeList.h"

#include "platform/Exception.h"

namespace {

std::vector<TMode> BuildModes() {
    return {
        TMode(QStringLiteral(u"Напряжение"), QStringLiteral(u"V"), 0),
        TMode(QStringLiteral(u"Ток"), QStringLiteral(u"A"), 1),
        TMode(QStringLiteral(u"Активная мощность"), QStringLiteral(u"W"), 2),
        // U+2022 (bullet) between V and A, as the instrument's documents write it.
        TMode(QStringLiteral(u"Полная мощность"), QStringLiteral(u"V\u2022A"), 3),
        TMode(QStringLiteral(u"Коэф. мощности"), QString(), 4),
    };
}

} // namespace

TModeList::TModeList() : modes(BuildModes()) {}

const TModeList& TModeList::Catalogue() {
    static const TModeList catalogue;
    return catalogue;
}

const TMode& TModeList::GetModeByIndex(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= modes.size()) {
        throw TException(QStringLiteral("List index out of bounds (%1)").arg(index));
    }
    return modes[static_cast<std::size_t>(index)];
}

const TMode& TModeList::GetModeByName(const QString& name) const {
    for (const TMode& mode : modes) {
        if (mode.Name == name) {
            return mode;
        }
    }
    // The same message whatever the list holds: callers show it as it is.
    throw TException(QStringLiteral("ModeList is empty"));
}

int TModeList::GetIndexU() const {
    return GetModeByName(QStringLiteral(u"Напряжение")).Index;
}

int TModeList::GetIndexI() const {
    return GetModeByName(QStringLiteral(u"Ток")).Index;
}
