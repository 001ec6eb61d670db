// Numbers, the text formatter and the small byte and text routines.
#include "runtime/frame/numtext.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/frame/errors.h"

// ---- byte order ----------------------------------------------------------

uint16_t be_get16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be_get32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void be_put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void be_put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint16_t num_swap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t num_swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// ---- helpers ---------------------------------------------------------------

namespace {

// Integer part of a double without undefined conversions: 0 when the value
// is not finite or lies outside the range of int64.
int64_t double_to_int64(double v) {
    if (!std::isfinite(v) || v >= 9223372036854775807.0 || v <= -9223372036854775808.0) return 0;
    return static_cast<int64_t>(v);
}

// The exact decimal digits of a finite positive double: digits[0] is the
// first significant one, *exponent the power of ten it stands for. A double
// is a whole number times a power of two, so its decimal expansion ends;
// asking for one digit more than it has gives it without any rounding.
// Returns the number of digits (at most 17 are kept: the formatter rounds at
// the 16th and looks at the one behind it).
constexpr int EXACT_KEPT = 17;

int exact_digits(double v, char digits[EXACT_KEPT], int* exponent) {
    int binexp = 0;
    const double f = std::frexp(v, &binexp);
    auto mantissa = static_cast<uint64_t>(std::ldexp(f, 53));
    int e2 = binexp - 53;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++e2;
    }
    // Significant digits: the integer digits plus one per halving below 1.
    const int n_est = static_cast<int>(std::floor(std::log10(v)));
    int precision = n_est + 3 + (e2 < 0 ? -e2 : 0);
    if (precision < 1) precision = 1;
    if (precision > 1100) precision = 1100;
    char text[1200];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, precision);
    const char* e = text;
    while (e < r.ptr && *e != 'e') ++e;
    int n = 0;
    std::from_chars(e + 1 + (e + 1 < r.ptr && e[1] == '+' ? 1 : 0), r.ptr, n);
    *exponent = n;
    int count = 0;
    for (const char* p = text; p < e && count < EXACT_KEPT; ++p)
        if (*p >= '0' && *p <= '9') digits[count++] = *p;
    return count;
}

}  // namespace

// ---- digits ----------------------------------------------------------------

char* num_to_base(const void* value, int base, char* end, int size) {
    bool is_signed = base < 0;
    int b = base < 0 ? -base : base;
    if (b < 2 || b > 16) b = 10;
    int64_t v;
    if (size == 4) {
        uint32_t u;
        std::memcpy(&u, value, 4);
        v = is_signed ? static_cast<int64_t>(static_cast<int32_t>(u)) : static_cast<int64_t>(u);
    } else {
        uint16_t u;
        std::memcpy(&u, value, 2);
        v = is_signed ? static_cast<int64_t>(static_cast<int16_t>(u)) : static_cast<int64_t>(u);
    }
    bool negative = v < 0;
    uint64_t mag = negative ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    char* p = end;
    do {
        *--p = "0123456789abcdef"[mag % static_cast<uint64_t>(b)];
        mag /= static_cast<uint64_t>(b);
    } while (mag != 0);
    if (negative) *--p = '-';
    return p;
}

void num_double_to_text(double value, char* buf, int precision, int style) {
    char* p = buf;
    if (std::isnan(value)) {
        std::strcpy(buf, "nan");
        return;
    }
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        std::strcpy(p, "inf");
        return;
    }
    // Beyond 16 significant digits only zeros follow; the cap keeps the
    // widest text (309 integer digits) inside 340 characters.
    if (precision < 0) precision = 0;
    if (precision > 28) precision = 28;
    if (style != 0 && style != 2) style = 1;
    if (style == 2 && precision == 0) precision = 1;

    // The exact digits of the value and its decimal exponent n.
    char digits[EXACT_KEPT];
    int count = 0, n = 0;
    if (value != 0) count = exact_digits(value, digits, &n);

    bool exp_style = style == 0;
    int k;
    if (style == 0) {
        k = precision + 1;
    } else if (style == 1) {
        k = n + precision + 1;
    } else {
        k = precision;
        if (n < -4 || n > precision) exp_style = true;
    }
    // Half up in magnitude at the last digit produced (at most the 16th): the
    // digit behind it decides, so an exact tie always goes up.
    if (k >= 0) {
        const int last = k < 16 ? k : 16;
        if (last < count) {
            const bool up = digits[last] >= '5';
            count = last;
            int i = last - 1;
            if (up) {
                while (i >= 0 && digits[i] == '9') digits[i--] = '0';
                if (i >= 0) {
                    ++digits[i];
                } else {
                    digits[0] = '1';
                    count = 1;
                    ++n;
                    if (!exp_style) ++k;
                }
            }
        }
    }

    int significant = 0;
    auto next_digit = [&](bool wanted) {
        if (!wanted || significant >= 16) return '0';
        const char d = significant < count ? digits[significant] : '0';
        ++significant;
        return d;
    };

    if (!exp_style && n < 0) {
        *p++ = '0';
        int zeros = k > 0 ? -n - 1 : precision;
        // A whole number alone has no point, also when it is zero.
        if (zeros > 0 || k > 0) *p++ = '.';
        for (int i = 0; i < zeros; ++i) *p++ = '0';
        for (int i = 0; i < k; ++i) *p++ = next_digit(true);
    } else if (!exp_style) {
        // The integer digits are always written, so that a short digit
        // count in style g cannot change the magnitude.
        int total = k > n + 1 ? k : n + 1;
        for (int i = 0; i < total; ++i) {
            if (i == n + 1) *p++ = '.';
            *p++ = next_digit(i < k);
        }
    } else {
        for (int i = 0; i < k; ++i) {
            if (i == 1) *p++ = '.';
            *p++ = next_digit(true);
        }
        *p++ = 'e';
        int e = n;
        *p++ = e < 0 ? '-' : '+';
        if (e < 0) e = -e;
        if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
        *p++ = static_cast<char>('0' + e / 10 % 10);
        *p++ = static_cast<char>('0' + e % 10);
    }
    *p = '\0';
}

// ---- the formatter ---------------------------------------------------------

namespace {

struct ArgReader {
    const FmtArg* args;
    int count;
    int next = 0;

    const FmtArg* take() { return args && next < count ? &args[next++] : nullptr; }
    int64_t integer() {
        const FmtArg* a = take();
        if (!a) return 0;
        if (a->kind == FmtArg::Int) return a->i;
        if (a->kind == FmtArg::Dbl) return double_to_int64(a->d);
        return 0;
    }
    int16_t int16() { return static_cast<int16_t>(static_cast<uint16_t>(integer())); }
    double real() {
        const FmtArg* a = take();
        if (!a) return 0.0;
        if (a->kind == FmtArg::Dbl) return a->d;
        if (a->kind == FmtArg::Int) return static_cast<double>(a->i);
        return 0.0;
    }
    const char* text() {
        const FmtArg* a = take();
        if (!a || a->kind != FmtArg::Str || !a->s) return "";
        return a->s;
    }
};

constexpr int NO_PRECISION = -1;
constexpr int MAX_WIDTH = 32767;

struct Emitter {
    TextSink sink;
    void* ctx;
    int sent = 0;
    void put(char c) {
        sink(static_cast<unsigned char>(c), ctx);
        ++sent;
    }
    void pad(int count, char c) {
        for (int i = 0; i < count; ++i) put(c);
    }
    // len characters of text (or of the character rep when text is null),
    // cut to the precision and padded to the width.
    void field(const char* text, int len, char rep, int width, int precision, bool left, bool zero) {
        if (precision != NO_PRECISION && len > precision) len = precision;
        int fill = width > len ? width - len : 0;
        if (!left) pad(fill, zero ? '0' : ' ');
        for (int i = 0; i < len; ++i) put(text ? text[i] : rep);
        if (left) pad(fill, ' ');
    }
};

}  // namespace

// Conventions beyond the usual printf: the precision cuts every conversion
// but e, f and g; "%r" repeats a character width times; a letter that is not
// a conversion prints itself and takes no argument. A negative width from
// '*' counts as 0, a negative precision from '*' as none given.
int text_vformat(TextSink sink, void* ctx, const char* format, const FmtArg* args, int nargs) {
    Emitter out{sink, ctx};
    ArgReader in{args, nargs};
    if (!format) return 0;
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            out.put(*f++);
            continue;
        }
        ++f;
        bool left = false, zero = false;
        if (*f == '-') {
            left = true;
            ++f;
        }
        if (*f == '0') {
            zero = true;
            ++f;
        }
        int width = 0;
        if (*f == '*') {
            width = in.int16();
            if (width < 0) width = 0;
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') {
                width = width * 10 + (*f++ - '0');
                if (width > MAX_WIDTH) width = MAX_WIDTH;
            }
        }
        int precision = NO_PRECISION;
        if (*f == '.') {
            ++f;
            precision = 0;
            if (*f == '*') {
                precision = in.int16();
                if (precision < 0) precision = NO_PRECISION;
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') {
                    precision = precision * 10 + (*f++ - '0');
                    if (precision > MAX_WIDTH) precision = MAX_WIDTH;
                }
            }
        }
        bool is_long = false;
        if (*f == 'l') {
            is_long = true;
            ++f;
        }
        char conv = *f;
        if (conv == '\0') break;
        ++f;
        if (zero && left) zero = false;

        switch (conv) {
        case 'd':
        case 'u':
        case 'o':
        case 'x': {
            int base = conv == 'd' ? -10 : conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            char digits[40];
            char* end = digits + sizeof digits;
            char* start;
            int64_t v = in.integer();
            if (is_long) {
                uint32_t u = static_cast<uint32_t>(v);
                start = num_to_base(&u, base, end, 4);
            } else {
                uint16_t u = static_cast<uint16_t>(v);
                start = num_to_base(&u, base, end, 2);
            }
            out.field(start, static_cast<int>(end - start), 0, width, precision, left, zero);
            break;
        }
        case 'c': {
            // A one-character text: the NUL character is an empty text.
            char c = static_cast<char>(static_cast<uint8_t>(in.int16()));
            out.field(&c, c ? 1 : 0, 0, width, precision, left, zero);
            break;
        }
        case 's': {
            const char* s = in.text();
            // Read no further than the precision: fixed fields need no NUL.
            size_t len = precision == NO_PRECISION ? std::strlen(s)
                                                   : strnlen(s, static_cast<size_t>(precision));
            if (len > static_cast<size_t>(INT32_MAX)) len = INT32_MAX;
            out.field(s, static_cast<int>(len), 0, width, precision, left, zero);
            break;
        }
        case 'e':
        case 'f':
        case 'g': {
            char text[340];
            num_double_to_text(in.real(), text, precision == NO_PRECISION ? 6 : precision,
                               conv == 'e' ? 0 : conv == 'f' ? 1 : 2);
            out.field(text, static_cast<int>(std::strlen(text)), 0, width, NO_PRECISION, left, zero);
            break;
        }
        case 'r':
        case 'R': {
            char c = static_cast<char>(static_cast<uint8_t>(in.int16()));
            out.field(nullptr, width, c, width, precision, false, zero);
            break;
        }
        default:
            out.field(&conv, 1, 0, width, precision, left, zero);
            break;
        }
    }
    return out.sent;
}

void text_sink_buffer(int ch, void* ctx) {
    TextBuffer* b = static_cast<TextBuffer*>(ctx);
    if (b->len + 1 < b->cap) b->buf[b->len++] = static_cast<char>(ch);
}

int text_vsprintf(char* buf, size_t cap, const char* format, const FmtArg* args, int nargs) {
    if (!buf || cap == 0) return 0;
    TextBuffer b{buf, cap, 0};
    text_vformat(text_sink_buffer, &b, format, args, nargs);
    buf[b.len] = '\0';
    return static_cast<int>(b.len);
}

// ---- rounding and number fields ---------------------------------------------

// The value is written with six decimals in 30 characters and rounded on
// that text. A value that is not finite, or too large for 30 characters, is
// left unchanged. Decimals are taken as 0 to 6. A zero result is +0.
int num_round(double* value, int decimals, char mode) {
    if (!value || !std::isfinite(*value)) return 0;
    if (decimals < 0) decimals = 0;
    if (decimals > 6) decimals = 6;
    char text[340];
    num_double_to_text(*value, text, 6, 1);
    size_t len = std::strlen(text);
    if (len > 30) return 0;
    // One spare place in front for a carry out of a full field.
    char field[32];
    std::memset(field, ' ', 31 - len);
    std::memcpy(field + 31 - len, text, len + 1);
    const int point = 31 - 7;  // index of the point
    int addend = mode == 'N' ? 5 : mode == 'U' ? 9 : 0;
    if (addend && decimals < 6) {
        int pos = point + decimals + 1;
        field[pos] = static_cast<char>(field[pos] + addend);
        while (field[pos] > '9' && pos > 0) {
            field[pos] = static_cast<char>(field[pos] - 10);
            --pos;
            if (field[pos] == '.') --pos;
            if (field[pos] == ' ') field[pos] = '0';
            if (field[pos] == '-') {
                field[pos - 1] = '-';
                field[pos] = '0';
            }
            field[pos] = static_cast<char>(field[pos] + 1);
        }
    }
    int cut = decimals == 0 ? point : point + decimals + 1;
    field[cut] = '\0';
    const char* s = field;
    while (*s == ' ') ++s;
    double v = 0;
    auto r = std::from_chars(s, field + cut, v);
    if (r.ec != std::errc()) return 0;
    *value = v == 0 ? 0.0 : v;
    return 0;
}

// Output is cut to the field: buf receives at most width characters and a NUL.
int num_format_double(double value, char* buf, int width, int decimals, char mode) {
    if (width < 0) width = 0;
    size_t cap = static_cast<size_t>(width) + 1;
    int d = decimals & 0x7F;
    num_round(&value, d, mode);
    if (decimals & 0x80) {
        text_sprintf(buf, cap, "%*.*lf", width, d, value);
    } else {
        char sign = ' ';
        if (value < 0) {
            value = -value;
            num_round(&value, d, mode);
            sign = '-';
        }
        int w = width > 0 ? width - 1 : 0;
        text_sprintf(buf, cap, "%*.*lf%c", w, d, value, sign);
    }
    return 0;
}

namespace {

// A fixed-width integer field with a trailing sign column (none with flag
// 0x80): the width is also the precision, so a longer number keeps only its
// first digits. The lowest value, whose magnitude has no positive form in its
// own size, is written from its digits.
int format_integer(int64_t value, int64_t lowest, const char* lowest_digits, const char* conversion,
                   char* buf, int width, int flags) {
    if (width < 0) width = 0;
    size_t cap = static_cast<size_t>(width) + 1;
    char format[16];
    if (flags & 0x80) {
        text_sprintf(format, "%%*.*%s", conversion);
        text_sprintf(buf, cap, format, width, width, value);
        return 0;
    }
    int w = width > 0 ? width - 1 : 0;
    if (value == lowest) {
        text_sprintf(buf, cap, "%*.*s-", w, w, lowest_digits);
    } else {
        text_sprintf(format, "%%*.*%s%%c", conversion);
        text_sprintf(buf, cap, format, w, w, value < 0 ? -value : value, value < 0 ? '-' : ' ');
    }
    return 0;
}

}  // namespace

int num_format_int(int16_t value, char* buf, int width, int flags) {
    return format_integer(value, INT16_MIN, "32768", "d", buf, width, flags);
}

int num_format_long(int32_t value, char* buf, int width, int flags) {
    return format_integer(value, INT32_MIN, "2147483648", "ld", buf, width, flags);
}

// ---- parsing -----------------------------------------------------------------

// Only the first 29 characters of the text are looked at. A magnitude beyond
// the range of a double is not a number (21); one below it reads as 0. Types
// 'I' and 'L' keep the low 16 or 32 bits of the integer part; an integer part
// outside the range of int64 stores 0.
int num_parse(const char* text, void* dest, char type) {
    if (type != 'D' && type != 'F' && type != 'I' && type != 'L') return E_NOT_NUMBER;
    char buf[30];
    size_t n = text ? strnlen(text, 29) : 0;
    if (n) std::memcpy(buf, text, n);
    buf[n] = '\0';
    while (n > 0 && buf[n - 1] == ' ') buf[--n] = '\0';
    const char* p = buf;
    while (*p == ' ') ++p;

    double v = 0;
    if (*p) {
        if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.')) return E_NOT_NUMBER;
        bool negative = buf[n - 1] == '-';
        if (*p == '-') {
            negative = true;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        // Scan digits, one point and an optional exponent.
        const char* q = p;
        int int_digits = 0, lead_frac_zeros = 0, digits = 0;
        bool nonzero = false;
        while (*q >= '0' && *q <= '9') {
            if (*q != '0') nonzero = true;
            if (nonzero) ++int_digits;
            ++digits;
            ++q;
        }
        if (*q == '.') {
            ++q;
            while (*q >= '0' && *q <= '9') {
                if (*q != '0') nonzero = true;
                if (!nonzero) ++lead_frac_zeros;
                ++digits;
                ++q;
            }
        }
        long exp = 0;
        if (digits && (*q == 'e' || *q == 'E')) {
            const char* r = q + 1;
            bool eneg = false;
            if (*r == '+' || *r == '-') eneg = *r++ == '-';
            if (*r >= '0' && *r <= '9') {
                while (*r >= '0' && *r <= '9') {
                    if (exp < 100000) exp = exp * 10 + (*r - '0');
                    ++r;
                }
                if (eneg) exp = -exp;
                q = r;
            }
        }
        if (digits) {
            auto res = std::from_chars(p, q, v);
            if (res.ec == std::errc::result_out_of_range) {
                long magnitude = int_digits ? exp + int_digits - 1 : exp - lead_frac_zeros - 1;
                if (magnitude > 0) return E_NOT_NUMBER;
                v = 0;
            } else if (res.ec != std::errc()) {
                v = 0;
            }
        }
        if (negative) v = -v;
        if (v == 0) v = 0.0;
    }

    if (type == 'I') {
        int16_t i = static_cast<int16_t>(static_cast<uint16_t>(double_to_int64(v)));
        std::memcpy(dest, &i, sizeof i);
    } else if (type == 'L') {
        int32_t i = static_cast<int32_t>(static_cast<uint32_t>(double_to_int64(v)));
        std::memcpy(dest, &i, sizeof i);
    } else {
        std::memcpy(dest, &v, sizeof v);
    }
    return 0;
}

int num_parse_int16(const char* text, int16_t* dest) { return num_parse(text, dest, 'I'); }
int num_parse_int32(const char* text, int32_t* dest) { return num_parse(text, dest, 'L'); }
int num_parse_double(const char* text, double* dest) { return num_parse(text, dest, 'D'); }

const double* num_double_copy(double v) {
    static double slot;
    slot = v;
    return &slot;
}

// Increments a number kept as a text field of exactly length characters, in
// place; nothing is written beyond the field. A NUL inside the field ends the
// text: the rest is taken as blanks. A length of 0 or less changes nothing.
char* num_increment_text(char* text, int length) {
    if (!text || length <= 0) return text;
    size_t n = strnlen(text, static_cast<size_t>(length));
    std::memset(text + n, ' ', static_cast<size_t>(length) - n);
    for (int pos = length - 1; pos >= 0; --pos) {
        char c = text[pos];
        if (c == '.') continue;
        if (c == ' ') {
            c = '0';
        } else if (c < '0' || c > '9') {
            // Shift this character and all in front one place left.
            std::memmove(text, text + 1, static_cast<size_t>(pos));
            c = '0';
        }
        if (c < '9') {
            text[pos] = static_cast<char>(c + 1);
            return text;
        }
        text[pos] = '0';
    }
    std::memset(text, ' ', static_cast<size_t>(length));
    text[length - 1] = '1';
    return text;
}

// ---- texts ---------------------------------------------------------------------

int text_upper_char(int ch) {
    return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}

char* text_upper(char* text) {
    if (!text) return text;
    for (char* p = text; *p; ++p) *p = static_cast<char>(text_upper_char(*p));
    return text;
}

int text_is_digit(int ch) {
    return ch >= '0' && ch <= '9' ? 1 : 0;
}

// The static text holds at most 255 characters; a larger count is cut.
const char* text_repeat(int ch, int count) {
    static char buf[256];
    if (count < 0) count = 0;
    if (count > 255) count = 255;
    std::memset(buf, ch, static_cast<size_t>(count));
    buf[count] = '\0';
    return buf;
}

int text_is_blank(const char* text) {
    if (!text) return -1;
    for (const char* p = text; *p; ++p)
        if (*p != ' ') return 0;
    return -1;
}

// ---- memory ----------------------------------------------------------------------

void mem_fill(void* dest, size_t length, uint8_t byte) {
    if (length) std::memset(dest, byte, length);
}

// Overlapping areas are copied correctly in either direction.
void mem_copy(const void* src, void* dest, size_t length) {
    if (length) std::memmove(dest, src, length);
}

void mem_swap(void* a, void* b, size_t length) {
    uint8_t* x = static_cast<uint8_t*>(a);
    uint8_t* y = static_cast<uint8_t*>(b);
    for (size_t i = 0; i < length; ++i) {
        uint8_t t = x[i];
        x[i] = y[i];
        y[i] = t;
    }
}

int mem_compare(const void* a, const void* b, size_t length) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < length; ++i)
        if (x[i] != y[i]) return x[i] - y[i];
    return 0;
}

int mem_all_equal(const void* area, size_t length, uint8_t byte) {
    const uint8_t* x = static_cast<const uint8_t*>(area);
    for (size_t i = 0; i < length; ++i)
        if (x[i] != byte) return -1;
    return 0;
}
