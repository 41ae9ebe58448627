/*
 * Turns the argument list into a CommandLine, in two passes that share one Parser setup. Each pass
 * asks Answered first; the early pass returns whatever that left, so Run unless help or version
 * was asked for, while the later one goes on to report a line it could not parse or to collect the
 * files. Nothing is printed here: the words travel back in the text field.
 */
#include "app/command_line.h"

#include "app/version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

namespace {

const QString kProgram = QString::fromLatin1(version::kInternalName);

// Written for people and for help2man, which builds the manual page from it.
QString HelpText()
{
    return QStringLiteral(
               "Usage: %1 [OPTION]... [FILE]...\n"
               "Open the Movlark Converter window, with each FILE queued for conversion\n"
               "into a Rockbox video file (.rvf).\n"
               "\n"
               "  -h, --help     display this help and exit\n"
               "  -v, --version  output version information and exit\n"
               "\n"
               "Each FILE is queued as a file dropped on the window is: its output is the\n"
               "same name ending in .rvf, in the same folder; when something exists there\n"
               "you are asked \"Overwrite file?\", and a file you answer No for is left out.\n"
               "The toolkit's own options (-platform, -style, -display...) work as in any\n"
               "Qt program.\n")
        .arg(kProgram);
}

QString VersionText()
{
    return kProgram + u' ' + QString::fromLatin1(version::kVersionString) + u'\n';
}

// A fresh one serves each reading, so nothing carries over from the early pass to the later one.
// The options are members because Answered looks them up again after the constructor has added
// them.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};

    Parser()
    {
        // Single-dash words are whole options, as the toolkit spells its
        // own (-platform), never a bundle of letters that hides -h or -v.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
        parser.addPositionalArgument(QStringLiteral("files"), {}, QStringLiteral("[FILE]..."));
    }

    // Help and version win over everything else on the line, as in GNU tools.
    bool Answered(CommandLine& line) const
    {
        if (parser.isSet(help)) {
            line = {CommandLine::Action::ShowHelp, HelpText(), {}};
            return true;
        }
        if (parser.isSet(version)) {
            line = {CommandLine::Action::ShowVersion, VersionText(), {}};
            return true;
        }
        return false;
    }
};

}  // namespace

CommandLine ReadEarlyCommandLine(const QStringList& arguments)
{
    Parser p;
    // The result is ignored: parse returns false for an unknown option, yet still records a -h or
    // -v found elsewhere on the line.
    p.parser.parse(arguments);
    CommandLine line;
    p.Answered(line);
    return line;
}

CommandLine ReadCommandLine(const QStringList& arguments)
{
    Parser p;
    const bool parsed = p.parser.parse(arguments);
    CommandLine line;
    if (p.Answered(line))
        return line;
    if (!parsed) {
        line.action = CommandLine::Action::UsageError;
        line.text = kProgram + QStringLiteral(": ") + p.parser.errorText() + QStringLiteral("\nTry '") + kProgram +
                    QStringLiteral(" --help' for more information.\n");
        return line;
    }
    // An empty name is skipped, as absoluteFilePath would turn it into the current folder.
    // cleanPath works on the text alone: in /home/u, ../a.avi becomes /home/u/../a.avi and then
    // /home/a.avi.
    for (const QString& name : p.parser.positionalArguments())
        if (!name.isEmpty())
            line.files.append(QDir::cleanPath(QDir::current().absoluteFilePath(name)));
    return line;
}
