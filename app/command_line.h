// The window's command line: `movlark [options] [FILE...]`.
//
// It is read twice. First before anything needs a display, to answer
// --help and --version on a machine without one; then after the toolkit
// has taken out the options that are its own (-platform, -style...), to
// judge the rest and take the files.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action {
        Run,         // open the window with `files` queued
        ShowHelp,    // print `text` on standard output, exit 0
        ShowVersion, // likewise
        UsageError,  // print `text` on standard error, exit 2
    };
    Action action = Action::Run;
    QString text;
    QStringList files;  // absolute paths, in the order given
};

// Reads the arguments (the program's name first) before the toolkit has
// seen them: only a request for help or the version is an answer; anything
// else is Run, as an option this does not know may be the toolkit's.
CommandLine ReadEarlyCommandLine(const QStringList& arguments);

// Reads the arguments that the toolkit has left: every option must be ours.
// Relative file names are made absolute against the current folder.
CommandLine ReadCommandLine(const QStringList& arguments);
