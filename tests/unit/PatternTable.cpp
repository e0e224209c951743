/*
 * Reads the pattern text once, on first use, into eight 8-by-8 grids that every later pixel lookup
 * shares.
 */
#include "PatternTable.h"

#include <QFile>
#include <QList>
#include <QtGlobal>

namespace duskell::testing {

const std::array<PatternRows, 8>& patternTable() {
    static const std::array<PatternRows, 8> table = [] {
        QFile file(QStringLiteral(DUSKELL_PATTERN_TABLE));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the pattern table %s", DUSKELL_PATTERN_TABLE);
        QList<QByteArray> rows;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Rows are kept untrimmed, so a trailing space or carriage return fails the length
            // check below.
            if (!line.trimmed().isEmpty() && !line.startsWith("//"))
                rows.append(line);
        }
        std::array<PatternRows, 8> patterns;
        if (rows.size() != 64)
            qFatal("the pattern table holds %d rows, not 64", int(rows.size()));
        for (int i = 0; i < 64; ++i) {
            const QByteArray& row = rows[i];
            if (row.size() != 8 || row.count('#') + row.count('.') != 8)
                qFatal("pattern table row %d is not 8 of '#' and '.': %s", i, row.constData());
            // Kept row 10, counted from 0, becomes row 2 of pattern 1.
            patterns[i / 8][i % 8] = row;
        }
        return patterns;
    }();
    return table;
}

bool patternKeeps(int index, int x, int y) {
    // x and y must not be negative, since % would then give a negative index; (13, 9) reads row 1,
    // column 5.
    return patternTable()[index][y % 8][x % 8] == '.';
}

} // namespace duskell::testing
