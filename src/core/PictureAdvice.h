#pragma once
// What the user can do where no snapshot of the desktop can be had: name a picture instead.
// Every such failure ends with these words.
#include <QString>
#include <stdexcept>

namespace duskell {

// The advice as the end of a sentence: "name a picture (BMP, PNG, JPEG or WebP) instead: ...".
QString pictureInsteadAdvice();

// A failure for the user: `what` went wrong (whole sentences), then the advice as a sentence
// of its own.
std::runtime_error failureWithPictureAdvice(const QString& what);

} // namespace duskell
