#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

// The recorder's --help and its refusal of a command line in its own words. Qt's parser finds
// what was given, but its help ("Usage:", "Options:") and its messages ("Missing value after
// '--port'.") are English, and a Russian sentence around them reads as two programs talking.
class TCommandLineText {
public:
    // "Использование: USAGE", the description (its paragraphs parted by line breaks), then
    // "Параметры:" and each option with the name of its value and its description beside it,
    // every line wrapped to fit a console `width` columns wide.
    static QString Help(const QString& usage, const QString& description,
                        const QList<QCommandLineOption>& options, int width = 80);
    // Why `arguments` (the program's name first) did not parse against `options`: an option that
    // is none of them, one that wants a value and was given none, or one given a value it does
    // not take. What the user typed is quoted escaped, so the reason stays one line.
    static QString ParseFailure(const QStringList& arguments,
                                const QList<QCommandLineOption>& options);
};
