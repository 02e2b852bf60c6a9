#include "app/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t REPLACEMENT = 0xFFFD;

// Length of the UTF-8 sequence that starts at text[i], or 1 for an invalid byte.
size_t Utf8CharLength(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
    }
    if (i + len > text.size()) {
        return len;  // an incomplete last character: it never fits
    }
    for (size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return len;
}

// Converts between two iconv codes. Bad input becomes U+FFFD; a character the target cannot
// hold (none: the targets here are UTF-8 and UTF-32) would become '?'.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Runs the conversion. On a bad sequence `on_bad` writes its replacement to `out` and
    // returns how many input bytes to skip; an incomplete sequence at the end is skipped whole.
    template <typename OnBad>
    std::string Run(const char* in, size_t in_len, OnBad on_bad) {
        std::string out;
        char buf[1024];
        char* src = const_cast<char*>(in);
        size_t left = in_len;
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            const size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, dst - buf);
            if (r == static_cast<size_t>(-1)) {
                const int err = errno;
                if (err == E2BIG) {
                    continue;
                }
                const size_t skip = on_bad(out, left);
                const size_t n = err == EINVAL ? left : skip;
                src += n;
                left -= n;
            }
        }
        char* dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);  // shift back to the initial state
        out.append(buf, dst - buf);
        return out;
    }

private:
    iconv_t cd_;
};

std::wstring Decode(std::string_view text, const char* from) {
    Converter conv("WCHAR_T", from);
    if (!conv.ok()) {
        return std::wstring(text.begin(), text.end());
    }
    const std::string bytes = conv.Run(text.data(), text.size(), [](std::string& out, size_t left) {
        const wchar_t r = REPLACEMENT;
        out.append(reinterpret_cast<const char*>(&r), sizeof r);
        return left > 0 ? size_t{1} : size_t{0};
    });
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::string Encode(std::wstring_view text, const char* to) {
    Converter conv(to, "WCHAR_T");
    if (!conv.ok()) {
        std::string out;
        for (wchar_t c : text) {
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        return out;
    }
    return conv.Run(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t),
                    [](std::string& out, size_t left) {
                        out.push_back('?');
                        return left >= sizeof(wchar_t) ? sizeof(wchar_t) : left;
                    });
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) { return Decode(utf8, "UTF-8"); }
std::string WideToUtf8(std::wstring_view wide) { return Encode(wide, "UTF-8"); }
// Both sides are UTF-8: the round trip through wide text only replaces invalid bytes.
std::string Utf8ToAnsi(std::string_view utf8) { return WideToUtf8(Utf8ToWide(utf8)); }
std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(Utf8ToWide(ansi)); }
std::wstring AnsiToWide(std::string_view ansi) { return Utf8ToWide(ansi); }
std::string WideToAnsi(std::wstring_view wide) { return WideToUtf8(wide); }

size_t FitUtf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text.size();
    }
    size_t i = 0;
    while (i < text.size()) {
        const size_t len = Utf8CharLength(text, i);
        if (i + len > max_bytes) {
            break;
        }
        i += len;
    }
    return i;
}

size_t AnsiCharLength(std::string_view text, size_t i) {
    if (i >= text.size()) {
        return 0;
    }
    const size_t len = Utf8CharLength(text, i);
    return len < text.size() - i ? len : text.size() - i;
}

size_t FitAnsi(std::string_view text, size_t max_bytes) { return FitUtf8(text, max_bytes); }

namespace {

// Copies the first bytes of `text` that `fit` allows into a field of `size` bytes, terminated.
void CopyFitted(char* field, size_t size, std::string_view text, size_t (*fit)(std::string_view, size_t)) {
    if (size == 0) {
        return;
    }
    const size_t n = fit(text, size - 1);
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

void CopyText(char* field, size_t size, std::string_view text) { CopyFitted(field, size, text, FitAnsi); }

void CopyUtf8Text(char* field, size_t size, std::string_view text) { CopyFitted(field, size, text, FitUtf8); }

void CopyWide(wchar_t* field, size_t size, std::wstring_view text) {
    if (size == 0) {
        return;
    }
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    wmemcpy(field, text.data(), n);
    field[n] = L'\0';
}
