#pragma once
// Files the settings tests write and read back byte for byte.
#include "core/Text.h"

#include <QFile>
#include <QString>
#include <QTest>

namespace duskell::testing {

// Writes `bytes` as the whole of the file at `path`; a failure fails the test.
inline void writeFile(const QString& path, const Text& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The bytes of the file at `path`, or "<unreadable>" where there is none to read: never equal
// to what a test expects a file to hold.
inline Text readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Text("<unreadable>");
}

} // namespace duskell::testing
