#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The library's own printf-style formatter and the shared numeric conventions.
//
// Arguments are passed type-safe: each one is captured as a FmtArg, so a
// conversion never reads an argument of another type. %d/%u/%o/%x take the low
// 16 bits of an integer argument, %ld/%lu/... the low 32 bits; %e/%f/%g take a
// double (an integer argument is converted); %s takes a text (null prints as
// empty); %c the low byte of an integer (NUL prints nothing); %r/%R repeat a
// character. A missing argument reads as 0 or as the empty text; a double
// given to an integer conversion gives its integer part (0 when not finite or
// beyond int64). A negative width from '*' counts as 0, a negative precision
// as none. The precision cuts every conversion but e/f/g.

struct FmtArg {
    enum Kind : uint8_t { Int, Dbl, Str } kind;
    int64_t i;
    double d;
    const char* s;
};

template <class T>
inline FmtArg fmt_arg(const T& v) {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
        return FmtArg{FmtArg::Str, 0, 0.0, v};
    else if constexpr (std::is_floating_point_v<U>)
        return FmtArg{FmtArg::Dbl, 0, static_cast<double>(v), nullptr};
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return FmtArg{FmtArg::Int, static_cast<int64_t>(v), 0.0, nullptr};
    else
        static_assert(sizeof(U) == 0, "unsupported formatter argument");
}

// A sink takes one character; ctx is the sink's own state.
using TextSink = void (*)(int ch, void* ctx);

// The buffer sink: appends while one place is left for the NUL (the caller
// writes the NUL at buf[len] when done).
struct TextBuffer {
    char* buf;
    size_t cap;
    size_t len;
};
void text_sink_buffer(int ch, void* ctx /* TextBuffer* */);

// Formats into the sink; returns the number of characters sent.
int text_vformat(TextSink sink, void* ctx, const char* format, const FmtArg* args, int nargs);

// Formats into buf (capacity cap, always NUL-terminated, output beyond the
// capacity is dropped); returns the length written.
int text_vsprintf(char* buf, size_t cap, const char* format, const FmtArg* args, int nargs);

template <class... A>
inline int text_sprintf(char* buf, size_t cap, const char* format, const A&... a) {
    if constexpr (sizeof...(A) == 0) {
        return text_vsprintf(buf, cap, format, nullptr, 0);
    } else {
        const FmtArg args[] = {fmt_arg(a)...};
        return text_vsprintf(buf, cap, format, args, static_cast<int>(sizeof...(A)));
    }
}
template <size_t N, class... A>
inline int text_sprintf(char (&buf)[N], const char* format, const A&... a) {
    return text_sprintf(static_cast<char*>(buf), N, format, a...);
}

// Digits of a 16-bit (size 2, any other size too) or 32-bit (size 4) value
// written backwards in front of end (at most 33 characters; *end is not
// touched); base < 0 = signed, |base| outside 2..16 counts as 10.
char* num_to_base(const void* value, int base, char* end, int size);
// style 0 e, 1 f, 2 g. buf must hold at least 340 characters. Precision is
// taken as 0 to 28; NaN gives "nan", infinities "inf" / "-inf".
void num_double_to_text(double value, char* buf, int precision, int style);
// Rounds in place by the decimal-text method. mode 'N' nearest, 'U' up, else
// truncate; decimals taken as 0 to 6. A value that is not finite or needs more
// than 30 characters with six decimals is left unchanged. Returns 0.
int num_round(double* value, int decimals, char mode);

// Fixed-width number fields with a trailing sign column (bit 0x80 of the
// decimals/flags byte: no sign column). buf must hold width + 1 characters;
// a number wider than the field keeps only its first width characters.
int num_format_double(double value, char* buf, int width, int decimals, char mode);
int num_format_int(int16_t value, char* buf, int width, int flags);
int num_format_long(int32_t value, char* buf, int width, int flags);

// Parses a typed number; type 'D'/'F' store a double, 'I' int16_t, 'L' int32_t
// (the low 16 / 32 bits of the integer part; 0 when that is outside int64).
// Only the first 29 characters count. 0, or 21 with the destination unchanged
// (not a number, an unknown type, or a magnitude beyond the range of a double).
int num_parse(const char* text, void* dest, char type);
int num_parse_int16(const char* text, int16_t* dest);
int num_parse_int32(const char* text, int32_t* dest);
int num_parse_double(const char* text, double* dest);

uint16_t num_swap16(uint16_t v);
uint32_t num_swap32(uint32_t v);

// Big-endian numbers in file images, read and written through bytes.
uint16_t be_get16(const uint8_t* p);
uint32_t be_get32(const uint8_t* p);
void be_put16(uint8_t* p, uint16_t v);
void be_put32(uint8_t* p, uint32_t v);

const double* num_double_copy(double v);
// Increments the number in a text field of exactly length characters in place
// (no NUL is written; length <= 0 changes nothing).
char* num_increment_text(char* text, int length);

char* text_upper(char* text);
int text_upper_char(int ch);
int text_is_digit(int ch);
const char* text_repeat(int ch, int count);  // at most 255 characters
int text_is_blank(const char* text);

void mem_fill(void* dest, size_t length, uint8_t byte);
void mem_copy(const void* src, void* dest, size_t length);
void mem_swap(void* a, void* b, size_t length);
int mem_compare(const void* a, const void* b, size_t length);
int mem_all_equal(const void* area, size_t length, uint8_t byte);
