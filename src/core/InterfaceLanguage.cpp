/*
 * Picks the language from the locale settings and switches the application's texts by installing
 * or removing one shared translator. The choice itself is a pure function of three strings; the
 * environment is read in a thin wrapper around it.
 */
#include "InterfaceLanguage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>
#include <cstdio>

namespace duskell {

InterfaceLanguage interfaceLanguageFor(const QByteArray& lcAll, const QByteArray& lcMessages,
                                       const QByteArray& lang) {
    QByteArray locale = lcAll;
    if (locale.isEmpty())
        locale = lcMessages;
    // An empty value counts as unset: with the first two empty, a LANG of ja_JP.UTF-8 decides.
    if (locale.isEmpty())
        locale = lang;
    // language[_territory][.codeset][@modifier]
    const bool japanese = locale == "ja" || locale.startsWith("ja_") || locale.startsWith("ja.") ||
                          locale.startsWith("ja@");
    return japanese ? InterfaceLanguage::Japanese : InterfaceLanguage::English;
}

InterfaceLanguage interfaceLanguageFromEnvironment() {
    return interfaceLanguageFor(qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG"));
}

void useInterfaceLanguage(InterfaceLanguage language) {
    // One translator, which lives as long as the application object.
    static QPointer<QTranslator> japanese;
    // Removed first in either case, so that repeated calls for Japanese never leave it installed
    // twice.
    if (japanese)
        QCoreApplication::removeTranslator(japanese);
    if (language == InterfaceLanguage::English)
        return;
    if (!japanese) {
        japanese = new QTranslator(QCoreApplication::instance());
        if (!japanese->load(QStringLiteral(":/i18n/duskell_ja.qm"))) {
            // Deleting it also clears the QPointer, so a later call tries to load again.
            delete japanese;
            std::fputs("duskell: this build has no Japanese texts; they are shown in English\n",
                       stderr);
            return;
        }
    }
    QCoreApplication::installTranslator(japanese);
}

} // namespace duskell
