/*
 * Turns the raw argument list into an Invocation and builds the texts that answer on the command
 * line. parseInvocation lends the arguments as views to readOptions, which reports positions in
 * that list, and uses those positions to fetch the original byte strings. The positional arguments
 * it collects are in the form modeArgument takes, whose first entry is read as the mode number.
 * The usage and version texts are built independently of any parse, from constants and the strings
 * passed in.
 */
#include "CommandLine.h"

#include "BmpDecoder.h"
#include "BuiltInTexts.h"
#include "PlatformStrings.h"
#include "Tunables.h"

namespace duskell {
Invocation parseInvocation(const QList<Text>& args) {
    // The views borrow the bytes of args and own nothing, so args must stay alive and unchanged
    // until readOptions has returned.
    std::vector<std::string_view> views;
    views.reserve(static_cast<std::size_t>(args.size()));
    for (const Text& arg : args)
        views.emplace_back(arg.constData(), static_cast<std::size_t>(arg.size()));
    // Results come back as indexes into views. Since views has one entry per argument in the same
    // order, an index is equally valid in args.
    const OptionsRead read = readOptions(views);

    Invocation invocation;
    invocation.request = read.request;
    invocation.dryRun = read.dryRun;
    invocation.ask = read.ask;
    // Positional arguments are copied as raw bytes, not decoded to QString, so a picture path that
    // is not valid text in the user's locale keeps its exact bytes.
    for (const std::size_t index : read.positional)
        invocation.positional.append(args[static_cast<qsizetype>(index)]);
    // unknownOption is used as an index only for a usage error; for other requests error is left
    // as it was constructed.
    if (read.request == Invocation::Request::UsageError)
        invocation.error =
            QStringLiteral("duskell: unknown option \"%1\"")
                .arg(QString::fromLocal8Bit(args[static_cast<qsizetype>(read.unknownOption)]));
    return invocation;
}

// Each single arg() call fills the lowest-numbered place left, so the pixel limit (67108864 /
// 1048576 = 64) must come before the margin. The last call fills %3 and %4 in one pass, so a
// program name containing "%4" stays as it is.
QString usageText(const QString& programName, const QString& settingsFile) {
    // The limits are the program's own; the name and the path go in last, so that a "%" in
    // them is never taken for a place to fill.
    return QStringLiteral(
               "Usage: %3 [OPTION]... [MODE [PICTURE]]\n"
               "Freezes the screen, darkens it in eight dithered steps, types a farewell\n"
               "message, then asks the desktop session to shut down, restart or log off.\n"
               "\n"
               "MODE chooses the action and the message:\n"
               "  0          shut down, with the first message (MESS0, IMG0)\n"
               "  1          restart, with the second message (MESS1, IMG1)\n"
               "  2          log off, with the third message (MESS2, IMG2)\n"
               "  anything else, or no MODE: shut down, with the fourth message (MESS3, IMG3)\n"
               "MODE is read as a whole integer: decimal, or hexadecimal after $, 0x or x.\n"
               "\n"
               "PICTURE is a BMP, PNG, JPEG or WebP file (known by its content, not its\n"
               "name; at most %1 Mi pixels) shown, stretched, inside a %2-pixel black border\n"
               "instead of the frozen desktop. Without it the picture the settings give for\n"
               "the mode is used; when there is none, or it cannot be loaded, the desktop.\n"
               "\n"
               "Settings: the first of these files that exists is read:\n"
               "  Duskell.ini beside the executable (a portable copy)\n"
               "  $XDG_CONFIG_HOME/duskell/Duskell.ini (~/.config/duskell/Duskell.ini)\n"
               "  duskell/Duskell.ini in a folder of $XDG_CONFIG_DIRS (/etc/xdg), system-wide\n"
               "When there is none, Duskell writes a stub of your own file (the second one)\n"
               "and asks once before it goes on. This run uses:\n"
               "  %4\n"
               "The file holds lines such as\n"
               "  MESS3=See you... \n"
               "  IMG3=/home/me/farewell.png\n"
               "written in UTF-8 (a file in Shift-JIS, CP932, works too).\n"
               "\n"
               "While it runs: right-click for the menu (resume, stop, about),\n"
               "Ctrl+R resumes, Ctrl+Z stops without ending the session.\n"
               "\n"
               "Options:\n"
               "  --help            show this help and exit\n"
               "  --version         show the version and exit\n"
               "  --settings        open the settings window: each farewell's message and\n"
               "                    picture, seen and tried; Save writes the settings file\n"
               "  --settings-path   print the settings file this run would use and exit\n"
               "  --dry-run         do everything but end the session: print the request\n"
               "  --ask             ask before going on, as the first run does, every time\n"
               "                    (the launcher's plain entry starts Duskell so)\n"
               "  --                end of options; what follows is MODE and PICTURE\n")
        .arg(MaxPicturePixels / (1024 * 1024))
        .arg(PictureMarginPixels)
        .arg(programName, settingsFile);
}

QString versionText() {
    return QStringLiteral("Duskell %1 (%2)\n")
        .arg(QStringLiteral(DUSKELL_VERSION), QString::fromLatin1(texts::applicationTitle()));
}

// An empty list gives -1 before first() is reached, which needs at least one element. -1 is none
// of the modes 0, 1 and 2, so it falls under "anything else" in the usage text.
int modeArgument(const QList<Text>& positional) {
    return positional.isEmpty() ? -1 : strToIntDef(positional.first(), -1);
}

} // namespace duskell
