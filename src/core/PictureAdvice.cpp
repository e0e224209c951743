/*
 * Keeps the advice in one wording that starts in lower case to end a sentence;
 * failureWithPictureAdvice raises its first letter to make it a sentence of its own.
 */
#include "PictureAdvice.h"

namespace duskell {

QString pictureInsteadAdvice() {
    return QStringLiteral("name a picture (BMP, PNG, JPEG or WebP) instead: as the second "
                          "argument, or as IMG0 to IMG3 "
                          "in Duskell.ini.");
}

std::runtime_error failureWithPictureAdvice(const QString& what) {
    QString advice = pictureInsteadAdvice();
    advice[0] = advice[0].toUpper();
    return std::runtime_error((what + QLatin1Char(' ') + advice).toStdString());
}

} // namespace duskell
