// Day numbers and date texts. Day 1 is 01/01/1900; 1900 counts as a leap year
// and 2000 as a common one, so that stored day numbers keep their meaning.
#include "runtime/frame/dates.h"

#include <cstring>

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"

uint8_t dt_order = 0;
uint8_t dt_system_order = 0;
char dt_today_text[9] = "";

namespace {

constexpr int32_t LAST_DAY = 73049;   // 12/31/2099
constexpr int32_t FIRST_2000 = 36526; // 01/01/2000
const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int days_before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool day_first() { return dt_order == 2; }

// Up to two digits at pos; reading stops at the first other character.
int read_digits(const char* text, size_t len, size_t pos) {
    int v = 0;
    for (size_t i = pos; i < pos + 2 && i < len && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

// The two characters at pos read as a number the way atoi reads them
// (leading blanks, a sign, digits).
int read_two(const char* text, size_t len, size_t pos) {
    char two[3] = {0, 0, 0};
    for (size_t i = 0; i < 2 && pos + i < len; ++i) two[i] = text[pos + i];
    const char* p = two;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return negative ? -v : v;
}

int month_length(int month, int year, bool century20) {
    if (month != 2) return month_days[month - 1];
    return (year % 4 != 0 || (century20 && year == 0)) ? 28 : 29;
}

void write_date(char* out, size_t cap, int month, int day, int year, char sep) {
    if (day_first())
        text_sprintf(out, cap, "%02d%c%02d%c%02d", day, sep, month, sep, year);
    else
        text_sprintf(out, cap, "%02d%c%02d%c%02d", month, sep, day, sep, year);
}

// The station's working date, month first, as a bounded text.
void working_date(char out[9]) {
    std::memcpy(out, cfg_station + ST_WORK_DATE, 8);
    out[8] = '\0';
}

}  // namespace

// The text is taken as valid (as dt_complete leaves it); a month outside 1 to
// 12 or a day of 0 (the empty date among them) gives 0.
int32_t dt_parse(const char* text) {
    if (!text) return 0;
    size_t len = strnlen(text, 8);
    int a = read_digits(text, len, 0);
    int b = read_digits(text, len, 3);
    int y = read_digits(text, len, 6);
    int m = day_first() ? b : a;
    int d = day_first() ? a : b;
    if (m < 1 || m > 12 || d < 1) return 0;
    bool k = len > 2 && text[2] == '.';
    int32_t t = 365 * y + y / 4 + days_before[m - 1] + d;
    if ((y % 4 == 0 && m <= 2) || (k && t > 59)) {
        if (k && y >= 4 && y % 4 == 0 && m <= 2)
            t -= 2;
        else
            t -= 1;
    }
    return t + 1 + (k ? 36525 : 0);
}

const char* dt_format(int32_t day) {
    static char text[9];
    if (day <= 0) {
        std::strcpy(text, "00/00/00");
        return text;
    }
    int year, month, dom;
    dt_split(day, &year, &month, &dom);
    write_date(text, sizeof text, month, dom, year % 100, year >= 2000 ? '.' : '/');
    return text;
}

void dt_split(int32_t day, int* year_out, int* month_out, int* day_out) {
    int32_t n = day > LAST_DAY ? LAST_DAY : day < 1 ? 1 : day;
    const bool century20 = n >= FIRST_2000;
    if (century20) n -= 36525;
    int year = 0;
    for (;;) {
        int length = (year % 4 != 0 || (century20 && year == 0)) ? 365 : 366;
        if (n <= length) break;
        n -= length;
        ++year;
    }
    int month = 1;
    while (month < 12 && n > month_length(month, year, century20)) {
        n -= month_length(month, year, century20);
        ++month;
    }
    *year_out = year + (century20 ? 2000 : 1900);
    *month_out = month;
    *day_out = static_cast<int>(n);
}

int32_t dt_first_of_month(int year, int month) {
    if (year < 1900) return 1;
    if (year > 2099) year = 2099, month = 12;
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    // The month first, day first order the parse takes.
    char text[9];
    text_sprintf(text, sizeof text, "%02d%c01%c%02d", month, year >= 2000 ? '.' : '/', year >= 2000 ? '.' : '/',
                 year % 100);
    const uint8_t order = dt_order;
    dt_order = 0;
    const int32_t n = dt_parse(text);
    dt_order = order;
    return n;
}

int32_t dt_working_day() {
    char work[9];
    working_date(work);
    const uint8_t order = dt_order;
    dt_order = 0;   // the station record keeps the date month first
    const int32_t day = dt_parse(work);
    dt_order = order;
    return day;
}

// Completes the typed date in prog_line_buffer: "." is today; MMDD, MM/DD,
// MMDDYY and MM/DD/YY are accepted (day first with order 2). The result is a
// full date text or "00/00/00" when the date is invalid.
int dt_complete() {
    char* buf = prog_line_buffer;
    if (buf[0] == '.') {
        std::memcpy(buf, dt_today_text, 8);
        buf[8] = '\0';
    }
    size_t len = strnlen(buf, LINE_BUFFER_SIZE - 1);
    char work[9];
    working_date(work);
    size_t work_len = strnlen(work, 8);

    int first = read_two(buf, len, 0);
    int second = 0, year = 0;
    bool century20 = false;
    bool valid = true;
    switch (len) {
    case 4:
        second = read_two(buf, len, 2);
        year = read_two(work, work_len, 6);
        century20 = work[2] == '.';
        break;
    case 5:
        second = read_two(buf, len, 3);
        year = read_two(work, work_len, 6);
        century20 = buf[2] == '.';
        break;
    case 6:
        second = read_two(buf, len, 2);
        year = read_two(buf, len, 4);
        century20 = work[2] == '.';
        break;
    case 8:
        second = read_two(buf, len, 3);
        year = read_two(buf, len, 6);
        century20 = buf[2] == '.';
        break;
    default:
        valid = false;
        break;
    }
    if (year < 0) year = read_two(work, work_len, 6);
    if (year < 0) year = 0;
    int month = day_first() ? second : first;
    int day = day_first() ? first : second;
    if (valid) valid = month >= 1 && month <= 12 && day >= 1 && day <= month_length(month, year, century20);
    if (valid)
        write_date(buf, LINE_BUFFER_SIZE, month, day, year, century20 ? '.' : '/');
    else
        std::strcpy(buf, "00/00/00");
    return 0;
}

// A year outside 1900 to 2099 has no date text: the date is "00/00/00".
int dt_now_text(char* date_out, char* time_out) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    pl_today(&year, &month, &day, &hour, &minute);
    if (date_out) {
        if (year < 1900 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31)
            std::strcpy(date_out, "00/00/00");
        else
            write_date(date_out, 9, month, day, year % 100, year >= 2000 ? '.' : '/');
    }
    if (time_out) text_sprintf(time_out, 6, "%02d:%02d", hour, minute);
    return 0;
}

void dt_station_date_text() {
    char work[9];
    working_date(work);
    dt_order = 0;
    int32_t n = dt_parse(work);
    dt_order = dt_system_order;
    std::memcpy(dt_today_text, dt_format(n), 9);
    dt_order = 0;
}
