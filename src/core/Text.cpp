#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>

namespace duskell {
namespace {

// One iconv conversion descriptor, closed when it goes out of scope.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("Cannot convert text from ") + from + " to " + to +
                                     ": the C library has no such converter. Install "
                                     "the glibc character set modules (gconv).");
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much of [*in, *in + *inLeft) as it can, appending to `out`. Answers 0 when
    // all input was taken, else the errno that stopped it (EILSEQ or EINVAL) with *in at the
    // offending byte.
    int convert(char** in, size_t* inLeft, QByteArray& out) {
        while (*inLeft > 0) {
            char chunk[1024];
            char* outPtr = chunk;
            size_t outLeft = sizeof chunk;
            const size_t result = iconv(cd_, in, inLeft, &outPtr, &outLeft);
            out.append(chunk, static_cast<qsizetype>(outPtr - chunk));
            if (result == static_cast<size_t>(-1) && errno != E2BIG) {
                return errno;
            }
        }
        return 0;
    }

private:
    iconv_t cd_;
};

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

} // namespace

QString decodeCp932(const Text& bytes) {
    Converter converter("UTF-8", "CP932");
    QByteArray utf8;
    utf8.reserve(bytes.size() * 3 / 2 + 4);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    for (;;) {
        const int stop = converter.convert(&in, &inLeft, utf8);
        if (stop == 0 || stop == EINVAL) {
            // EINVAL: a lead byte whose trail byte is not there yet; it is not drawn.
            break;
        }
        // Not CP932: show a replacement character and go on after the offending byte.
        utf8.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
    }
    return QString::fromUtf8(utf8);
}

Text encodeCp932(const QString& text) {
    Converter converter("CP932", "UTF-8");
    QByteArray utf8 = text.toUtf8();
    Text cp932;
    cp932.reserve(utf8.size());
    char* in = utf8.data();
    size_t inLeft = static_cast<size_t>(utf8.size());
    for (;;) {
        const int stop = converter.convert(&in, &inLeft, cp932);
        if (stop == 0 || stop == EINVAL) {
            break;
        }
        // A character CP932 does not have.
        cp932.append('?');
        const size_t skip = std::min(inLeft, utf8SequenceLength(static_cast<unsigned char>(*in)));
        in += skip;
        inLeft -= skip;
    }
    return cp932;
}

std::optional<Text> encodeCp932Exactly(const QString& text) {
    Converter converter("CP932", "UTF-8");
    QByteArray utf8 = text.toUtf8();
    Text cp932;
    char* in = utf8.data();
    size_t inLeft = static_cast<size_t>(utf8.size());
    if (converter.convert(&in, &inLeft, cp932) != 0 || decodeCp932(cp932) != text)
        return std::nullopt;
    return cp932;
}

} // namespace duskell
