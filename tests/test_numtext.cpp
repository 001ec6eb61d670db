/*
 * Checks the text and number helpers against tables of exact results: the formatter,
 * double-to-text conversion, rounding, fixed-width number fields, parsing, counting up inside a
 * text, and byte operations. The formatter tests go through fmt and the rounding tests through
 * rounded, so a table row can hold a plain value. The tables also pin down where the formatter
 * differs from the C library, such as 16-bit %d and missing arguments read as zero or empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/frame/numtext.h"

namespace {

template <class... A>
std::string fmt(const char* format, const A&... a) {
    // Results are cut at 511 characters. The returned string ends at the first NUL, so the "[]"
    // expected for "[%c]" with 0 shows that a zero character writes nothing; a stored NUL would
    // leave "[".
    char buf[512];
    text_sprintf(buf, sizeof buf, format, a...);
    return buf;
}

// num_round changes its argument in place; the by-value parameter leaves the caller's value alone.
double rounded(double v, int d, char mode) {
    num_round(&v, d, mode);
    return v;
}

}  // namespace

// %d and %u work on 16 bits, so 70000 becomes 70000 - 65536 = 4464, and %ld on 32. Precision cuts
// integers (12345 with .2 gives "12"), zero padding goes in front of the sign, and a negative star
// width is ignored. %r and %R repeat a character to fill the width. In "%lld" one l is taken, and
// the second counts as an unknown letter.
TEST(Formatter, ConversionsAndFlags) {
    // A typed null pointer, so that it is passed as a text. It prints as nothing, just like the
    // second %s, which has no argument at all.
    const char* null_text = nullptr;
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmt("%-*s|", 6, "ab"), "ab    |"},
        {fmt("%09.0lf", -5.0), "0000000-5"},
        {fmt("%*.*lf", 10, 2, 1234.567), "   1234.57"},
        {fmt("%.0lf", 2.5), "3"},
        {fmt("%5.3s", "abcdef"), "  abc"},
        {fmt("%5.2d", 12345), "   12"},
        {fmt("%.2d", 5), "5"},  // precision never adds zeros
        {fmt("%q%d", 7), "q7"},  // unknown letter takes no argument
        {fmt("100%%"), "100%"},
        {fmt("%3%"), "  %"},
        {fmt("%d %u %x %o", -1, -1, 255, 8), "-1 65535 ff 10"},
        {fmt("%d", 70000), "4464"},
        {fmt("%ld %lu %lx", -70000, -1, 0xDEADBEEFu), "-70000 4294967295 deadbeef"},
        {fmt("%ld", INT32_MIN), "-2147483648"},
        {fmt("%c%c", 'a', 0x141), "aA"},
        {fmt("[%c]", 0), "[]"},
        {fmt("%-4d|%04d", 7, -7), "7   |00-7"},
        {fmt("%5r|", '*'), "*****|"},
        {fmt("%-*R|", 3, '='), "===|"},
        {fmt("%5.2r|", '*'), "   **|"},
        {fmt("%s|%s", null_text), "|"},
        {fmt("%d %s %f"), "0  0.000000"},
        {fmt("%f", 3), "3.000000"},
        {fmt("%d", 2.9), "2"},
        {fmt("%d", 1e300), "0"},
        {fmt("%*d|", -3, 1), "1|"},
        {fmt("%.*s|", -1, "abc"), "abc|"},
        {fmt("abc%"), "abc"},
        {fmt("%lld", 5), "ld"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Formatter, PrecisionReadsNoFurtherThanItCuts) {
    // A formatter that looked for the terminator before applying the precision would read behind
    // the array.
    char field[4] = {'A', 'B', 'C', 'D'};  // no NUL
    EXPECT_EQ(fmt("%.4s|", static_cast<const char*>(field)), "ABCD|");
}

TEST(Formatter, BufferBoundedAndTerminated) {
    char buf[6];
    std::memset(buf, 'x', sizeof buf);
    // Returns the 5 characters stored, not the 10 that the full text would need as snprintf does.
    // The array's size gives the limit of 6, terminator included.
    EXPECT_EQ(text_sprintf(buf, "%s", "abcdefghij"), 5);
    EXPECT_STREQ(buf, "abcde");
    char one[1] = {'x'};
    // With room for one byte, just the terminator fits.
    EXPECT_EQ(text_sprintf(one, "%d", 123), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(text_sprintf(static_cast<char*>(nullptr), 0, "%d", 1), 0);
}

TEST(Formatter, SinkCountsEverything) {
    int count = 0;
    auto sink = [](int, void* ctx) { ++*static_cast<int*>(ctx); };
    // The star takes 300 as the width and r repeats the '-'. No buffer is involved, so nothing
    // limits the count.
    FmtArg a[] = {fmt_arg(300), fmt_arg('-')};
    EXPECT_EQ(text_vformat(sink, &count, "%*r", a, 2), 300);
    EXPECT_EQ(count, 300);
}

// Style 1 is fixed, 0 has an exponent, and 2 chooses between them. Style 2 goes to the exponent
// later than C's %g: 1234567 at precision 6 stays plain as 1234570, and 12345678 becomes
// 1.23457e+07. Digits behind the sixteenth significant one are written as zeros.
TEST(DoubleToText, Styles) {
    struct Case {
        double v;
        int prec, style;
        const char* want;
    } cases[] = {
        {0.0, 6, 1, "0.000000"},
        {-0.0, 2, 1, "0.00"},
        {1234.567, 2, 1, "1234.57"},
        {9.996, 2, 1, "10.00"},
        {-9.996, 2, 1, "-10.00"},
        {0.0123, 3, 1, "0.012"},
        {0.096, 1, 1, "0.1"},
        {0.05, 1, 1, "0.1"},
        {0.04, 1, 1, "0.0"},
        {0.0096, 1, 1, "0.0"},
        {0.6, 0, 1, "1"},
        {0.4, 0, 1, "0"},
        {2.345, 6, 1, "2.345000"},
        {1e22, 6, 1, "10000000000000000000000.000000"},
        {123456789.123456789, 8, 1, "123456789.12345680"},  // 16 significant digits
        {0.1, 20, 1, "0.10000000000000000000"},
        {1234.5678, 3, 0, "1.235e+03"},
        {9.9999, 2, 0, "1.00e+01"},
        {0.00012, 1, 0, "1.2e-04"},
        {1e-300, 0, 0, "1e-300"},
        {5e-324, 1, 0, "4.9e-324"},
        {1.7976931348623157e308, 3, 0, "1.798e+308"},
        {123.456, 6, 2, "123.456"},
        {0.00123, 3, 2, "0.00123"},
        {1234567.0, 6, 2, "1234570"},
        {12345678.0, 6, 2, "1.23457e+07"},
        {0.00001234, 3, 2, "1.23e-05"},
    };
    for (const auto& c : cases) {
        char buf[340];
        num_double_to_text(c.v, buf, c.prec, c.style);
        EXPECT_STREQ(buf, c.want) << c.v << " prec " << c.prec << " style " << c.style;
    }
}

// Exact ties, m / 2^(d + 1) with m odd, have the digit 5 right behind decimal
// d: each goes up in magnitude, at every decimal count, whichever side of the
// tie a division by a power of ten would land on.
TEST(DoubleToText, ExactTiesGoUp) {
    for (int d = 0; d <= 12; ++d) {
        for (int64_t m = 1; m < 4000; m += 2) {
            // ldexp changes just the exponent, so v is the exact tie without any rounding of its
            // own.
            const double v = std::ldexp(static_cast<double>(m), -(d + 1));
            // v x 10^d = m x 5^d / 2, so the rounded whole is (m x 5^d + 1) / 2.
            int64_t five = 1;
            // At most 5^12 = 244140625, and times 3999 this stays below 10^12, far inside int64_t
            // and within the 16 digits the conversion keeps.
            for (int i = 0; i < d; ++i) five *= 5;
            // m and five are both odd, so the sum is even and the division exact. For m = 5 and d
            // = 1, v is 1.25 and (25 + 1) / 2 = 13, which becomes "1.3".
            const int64_t up = (m * five + 1) / 2;
            std::string want = std::to_string(up);
            if (d > 0) {
                // Pads so that one digit stands before the point. For m = 1 and d = 3, v is 0.0625
                // and up is 63; two zeros make "0063", and the point then gives "0.063".
                if (want.size() <= static_cast<size_t>(d)) want.insert(0, static_cast<size_t>(d) + 1 - want.size(), '0');
                want.insert(want.size() - static_cast<size_t>(d), ".");
            }
            ASSERT_EQ(fmt("%.*lf", d, v), want) << "m " << m << " d " << d;
            ASSERT_EQ(fmt("%.*lf", d, -v), "-" + want) << "m " << m << " d " << d;
        }
    }
    EXPECT_EQ(fmt("%.0lf", 10.5), "11");
    EXPECT_EQ(fmt("%.1lf", 1.25), "1.3");
    EXPECT_EQ(fmt("%.2lf", 0.125), "0.13");
    EXPECT_EQ(fmt("%.3le", 1.0625), "1.063e+00");
    EXPECT_EQ(rounded(0.0078125, 6, 'N'), 0.007813);
    EXPECT_EQ(rounded(-0.0078125, 6, 'N'), -0.007813);
    // Not ties: the double just below 0.125 and just above 0.115 keep their side.
    EXPECT_EQ(fmt("%.2lf", std::nextafter(0.125, 0.0)), "0.12");
    EXPECT_EQ(fmt("%.2lf", 0.115), "0.12");
}

TEST(DoubleToText, NonFiniteAndWidest) {
    char buf[340];
    num_double_to_text(std::numeric_limits<double>::quiet_NaN(), buf, 2, 1);
    EXPECT_STREQ(buf, "nan");
    num_double_to_text(-std::numeric_limits<double>::infinity(), buf, 2, 1);
    EXPECT_STREQ(buf, "-inf");
    num_double_to_text(-std::numeric_limits<double>::max(), buf, 1000, 1);
    // With the terminator this fills the 340 bytes exactly; the 1000 decimals asked for are cut to
    // 28.
    EXPECT_EQ(std::strlen(buf), 339u);  // sign, 309 digits, point, 28 decimals
    EXPECT_EQ(std::string(buf, 17), "-1797693134862316");
}

// N rounds halves away from zero, U raises the magnitude, and T and X cut. U ignores a rest below
// a tenth of the last kept place: 2.341 becomes 2.35, but 2.3401 stays 2.34. N sees 1.0049999 as
// 1.005000 and so gives 1.01. A negative count of decimals works like 0.
TEST(Round, Table) {
    struct Case {
        double v;
        int d;
        char mode;
        double want;
    } cases[] = {
        {2.345, 2, 'N', 2.35},      {-2.345, 2, 'N', -2.35},  {9.995, 2, 'N', 10.0},
        {-9.995, 2, 'N', -10.0},    {2.344, 2, 'N', 2.34},    {0.5, 0, 'N', 1.0},
        {-0.5, 0, 'N', -1.0},       {1.0049999, 2, 'N', 1.01}  /* six decimals first */, {1.0000005, 6, 'N', 1.000001},
        {2.341, 2, 'U', 2.35},      {2.3401, 2, 'U', 2.34},   {-2.341, 2, 'U', -2.35},
        {99.91, 0, 'U', 100.0},     {-2.349, 2, 'T', -2.34},  {2.349, 2, 'X', 2.34},
        {-0.004, 2, 'N', 0.0},      {1234567.8915, 3, 'N', 1234567.892},
        {999999999999999.9, 0, 'U', 1e15},  {-999.9999996, 4, 'N', -1000.0},
        {1.23456789, 9, 'T', 1.234568},  // more than six decimals: the six-decimal value
        {1.5, -1, 'N', 2.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rounded(c.v, c.d, c.mode), c.want) << c.v << " " << c.d << " " << c.mode;
}

TEST(Round, ValuesItCannotWriteStayUnchanged) {
    const double keep[] = {1e23, -1e22, 1e300, std::numeric_limits<double>::infinity()};
    for (double v : keep) EXPECT_EQ(rounded(v, 2, 'N'), v);
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so it needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(rounded(nan, 2, 'N')));
    EXPECT_EQ(rounded(9999999999999999e6, 0, 'N'), 9999999999999999e6);  // fits: 22 digits
    // 0.0 and -0.0 compare equal, so only signbit shows that the minus is gone.
    EXPECT_FALSE(std::signbit(rounded(-0.001, 2, 'T')));
}

// The last column is kept for the sign, a minus or a blank. The 0x80 bit moves the minus to the
// front and gives that column to the digits; 0x82 is this bit plus two decimals.
TEST(NumberFields, Table) {
    char buf[40];
    auto dbl = [&](double v, int w, int dec, char mode) {
        num_format_double(v, buf, w, dec, mode);
        return std::string(buf);
    };
    auto i16 = [&](int16_t v, int w, int flags) {
        num_format_int(v, buf, w, flags);
        return std::string(buf);
    };
    auto i32 = [&](int32_t v, int w, int flags) {
        num_format_long(v, buf, w, flags);
        return std::string(buf);
    };
    EXPECT_EQ(dbl(12.345, 8, 2, 'N'), "  12.35 ");
    EXPECT_EQ(dbl(-12.345, 8, 2, 'N'), "  12.35-");
    EXPECT_EQ(dbl(-12.345, 8, 0x82, 'N'), "  -12.35");
    EXPECT_EQ(dbl(-0.001, 6, 2, 'N'), " 0.00 ");
    EXPECT_EQ(dbl(5.0, 4, 0, 'T'), "  5 ");
    EXPECT_EQ(dbl(12345.67, 6, 2, 'N'), "12345.");  // cut to the field
    EXPECT_EQ(dbl(-std::numeric_limits<double>::infinity(), 6, 2, 'N'), "  inf-");
    EXPECT_EQ(i16(-32768, 6, 0), "32768-");
    EXPECT_EQ(i16(5, 4, 0), "  5 ");
    EXPECT_EQ(i16(-5, 4, 0), "  5-");
    EXPECT_EQ(i16(-5, 4, 0x80), "  -5");
    // Integer fields lose their last digits but keep the sign column, whereas the cut double above
    // fills it with its point.
    EXPECT_EQ(i16(12345, 3, 0), "12 ");
    EXPECT_EQ(i16(-32768, 3, 0), "32-");
    EXPECT_EQ(i16(7, 0, 0), "");
    EXPECT_EQ(i32(INT32_MIN, 11, 0), "2147483648-");
    EXPECT_EQ(i32(-123456, 8, 0), " 123456-");
    EXPECT_EQ(i32(123456, 4, 0x80), "1234");
}

// A minus may stand in front or behind, and both together count once. Integer types drop the
// fraction and wrap: -70000 + 65536 = -4464. Of the 34 digits in the last row, the first 29 count.
TEST(Parse, Table) {
    struct Case {
        const char* text;
        char type;
        int rc;
        double want;  // integer types compared after conversion
    } cases[] = {
        {"  12.50-  ", 'D', 0, -12.5},
        {"-12.50-", 'D', 0, -12.5},
        {"-3", 'F', 0, -3},
        {"+4.5", 'D', 0, 4.5},
        {".25", 'D', 0, 0.25},
        {"1.5e2", 'D', 0, 150},
        {"1.5e", 'D', 0, 1.5},
        {"12abc", 'D', 0, 12},
        {"1.2.3", 'D', 0, 1.2},
        {"", 'D', 0, 0},
        {"     ", 'L', 0, 0},
        {"-", 'D', 0, 0},
        {"x12", 'D', 21, 0},
        {"12", 'Q', 21, 0},
        {"1e999", 'D', 21, 0},
        {"-1e999", 'D', 21, 0},
        {"1e-999", 'D', 0, 0},
        {"70000", 'I', 0, 4464},
        {"-70000", 'I', 0, -4464},
        {"12.9-", 'I', 0, -12},
        {"4294967297", 'L', 0, 1},
        {"-2147483649", 'L', 0, 2147483647},
        {"1e19", 'L', 0, 0},  // integer part beyond int64
        {"1234567890123456789012345678901234", 'D', 0, 12345678901234567890123456789.0},
    };
    for (const auto& c : cases) {
        const double sentinel = -777;
        double d = sentinel;
        int16_t i = -777;
        int32_t l = -777;
        void* dest = c.type == 'I' ? static_cast<void*>(&i) : c.type == 'L' ? static_cast<void*>(&l) : &d;
        EXPECT_EQ(num_parse(c.text, dest, c.type), c.rc) << c.text;
        double got = c.type == 'I' ? i : c.type == 'L' ? l : d;
        // On an error the destination must keep its old value, which the sentinel reveals.
        EXPECT_EQ(got, c.rc ? sentinel : c.want) << c.text;
    }
    // Starts at 1 so that the zero written for a null text can be seen.
    double d = 1;
    EXPECT_EQ(num_parse(nullptr, &d, 'D'), 0);
    EXPECT_EQ(d, 0);
    EXPECT_FALSE(std::signbit(d));
    int16_t i;
    int32_t l;
    EXPECT_EQ(num_parse_int16("12", &i), 0);
    EXPECT_EQ(num_parse_int32("-12", &l), 0);
    EXPECT_EQ(num_parse_double("2.5", &d), 0);
    EXPECT_EQ(i + l + d, 2.5);
}

// The carry skips a point but not a letter: in "12A999" the number grows to 1000 and pushes the
// text left, losing the first character. All nines start again at 1. Blanks count as empty, and a
// NUL inside the field, as in "129" with length 6, is filled with blanks up to the end.
TEST(IncrementText, Table) {
    struct Case {
        const char* in;
        int len;
        const char* want;
    } cases[] = {
        {"000129", 6, "000130"}, {"00009 ", 6, "000091"}, {"12A456", 6, "12A457"},
        {"999999", 6, "     1"}, {"12A999", 6, "2A1000"}, {"A99", 3, "100"},
        {"12.99", 5, "13.00"},   {"      ", 6, "     1"}, {"129", 6, "129  1"},
    };
    for (const auto& c : cases) {
        char buf[8];
        std::memset(buf, '#', sizeof buf);
        // A text of six characters is copied without its terminator, so the byte behind it stays
        // '#'; shorter ones bring their NUL along.
        std::memcpy(buf, c.in, std::strlen(c.in) + (std::strlen(c.in) < 6 ? 1 : 0));
        num_increment_text(buf, c.len);
        EXPECT_EQ(std::string(buf, c.len), c.want) << c.in;
        EXPECT_EQ(buf[6], std::strlen(c.in) >= 6 ? '#' : buf[6]) << "wrote past the field";
    }
}

TEST(BytesAndTexts, Helpers) {
    uint8_t b[7] = {0};
    // The odd offsets make both accesses unaligned, and the highest byte comes first.
    be_put32(b + 1, 0x01020304u);
    be_put16(b + 5, 0xA0B0);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[4], 4);
    EXPECT_EQ(be_get32(b + 1), 0x01020304u);
    EXPECT_EQ(be_get16(b + 5), 0xA0B0);
    EXPECT_EQ(num_swap16(0x1234), 0x3412);
    EXPECT_EQ(num_swap32(0x12345678u), 0x78563412u);

    char digits[40];
    int32_t v = -255;
    char* end = digits + sizeof digits;
    // The digits are built backwards from end, and the returned pointer is their start. A negative
    // base treats the value as signed, so -255 gives "-ff"; a positive one shows the bare bits,
    // sixteen ones for a two-byte -1.
    EXPECT_EQ(std::string(num_to_base(&v, -16, end, 4), end), "-ff");
    int16_t s = -1;
    EXPECT_EQ(std::string(num_to_base(&s, 2, end, 2), end), "1111111111111111");

    char t[] = "abZ9z";
    EXPECT_STREQ(text_upper(t), "ABZ9Z");
    EXPECT_EQ(text_is_digit('5') + text_is_digit('a'), 1);
    EXPECT_STREQ(text_repeat('-', 3), "---");
    EXPECT_STREQ(text_repeat('-', -2), "");
    EXPECT_EQ(std::strlen(text_repeat('-', 1000)), 255u);
    // Here -1 means yes and 0 no, and an empty text counts as blank. mem_all_equal below answers
    // the other way round, 0 for all equal.
    EXPECT_EQ(text_is_blank("   "), -1);
    EXPECT_EQ(text_is_blank(""), -1);
    EXPECT_EQ(text_is_blank(" a "), 0);

    uint8_t x[4] = {1, 2, 3, 4}, y[4] = {1, 2, 9, 4};
    // The result is the difference of the first unequal bytes, not just its sign.
    EXPECT_EQ(mem_compare(x, y, 4), 3 - 9);
    EXPECT_EQ(mem_compare(y, x, 2), 0);
    uint8_t hi[1] = {200}, lo[1] = {10};
    EXPECT_EQ(mem_compare(hi, lo, 1), 190);  // bytes compare unsigned
    mem_swap(x, y, 4);
    EXPECT_EQ(x[2], 9);
    uint8_t area[6] = {1, 2, 3, 4, 5, 6};
    // The source comes first and the destination second. Copying upwards byte by byte would spread
    // the leading 1 over the whole range.
    mem_copy(area, area + 1, 4);  // overlapping, destination above
    EXPECT_EQ(mem_compare(area, "\1\1\2\3\4\6", 6), 0);
    mem_fill(area, 6, 0xFF);
    EXPECT_EQ(mem_all_equal(area, 6, 0xFF), 0);
    area[5] = 0;
    EXPECT_EQ(mem_all_equal(area, 6, 0xFF), -1);
    EXPECT_EQ(*num_double_copy(2.5), 2.5);
}
