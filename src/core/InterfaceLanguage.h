#pragma once
// The language of the program's own texts (menu, pause label, questions, about box): Japanese
// where the user's messages locale is Japanese, English everywhere else. The farewell messages
// are content and stay as they are; --help, --version and standard error stay English.
#include <QByteArray>

namespace duskell {

enum class InterfaceLanguage {
    English,  // the texts as the sources write them
    Japanese, // the texts of translations/duskell_ja.ts, built into the program
};

// The language for the messages locale: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty, as the C library takes it. A locale of the Japanese language (ja, ja_JP,
// ja_JP.UTF-8, ja_JP.eucJP@...) gives Japanese; any other, C and POSIX included, English.
InterfaceLanguage interfaceLanguageFor(const QByteArray& lcAll, const QByteArray& lcMessages,
                                       const QByteArray& lang);

// The same for this process's environment.
InterfaceLanguage interfaceLanguageFromEnvironment();

// Shows the program's texts in `language` from now on (needs the application object). Texts
// already on the screen keep their language.
void useInterfaceLanguage(InterfaceLanguage language);

} // namespace duskell
