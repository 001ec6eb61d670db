/*
 * Checks the date routines of the program frame, which turn text such as "06/15/91" into day
 * numbers counted from 1 for 01/01/00 and back again. The separator carries the century, a slash
 * for 19YY and a dot for 20YY, and the order setting picks month first (0) or day first (2). The
 * routines share global state: the order settings, the station's working date and the line buffer
 * where typed dates are completed. Each test therefore starts from a known working date, and the
 * orders are put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"

namespace {

struct Dates : ::testing::Test {
    void SetUp() override { set_work_date("06/15/91"); }
    void TearDown() override {
        dt_order = 0;
        dt_system_order = 0;
    }
    // Clears all nine bytes first, so a text of up to eight characters, even an empty one, is left
    // terminated with nothing of the previous date behind it.
    static void set_work_date(const char* text) {
        std::memset(cfg_station + ST_WORK_DATE, 0, 9);
        std::memcpy(cfg_station + ST_WORK_DATE, text, std::strlen(text));
    }
    // The filler of z characters stands behind the typed text, so a completion that reads or
    // leaves anything past its end shows up in the result.
    static std::string complete(const char* typed) {
        std::memset(prog_line_buffer, 'z', sizeof prog_line_buffer);
        std::strcpy(prog_line_buffer, typed);
        EXPECT_EQ(dt_complete(), 0);
        return prog_line_buffer;
    }
};

}  // namespace

TEST_F(Dates, ParseAndFormatFixedPoints) {
    struct Case {
        const char* text;
        int32_t day;
    } cases[] = {
        {"01/01/00", 1},     {"02/29/00", 60},    {"03/01/00", 61},    {"12/31/99", 36525},
        {"01.01.00", 36526}, {"02.28.00", 36584}, {"03.01.00", 36585}, {"01.01.04", 37986},
        {"02.29.04", 37985 + 59 + 1}, {"12.31.99", 73049}, {"02/29/96", 35124},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dt_parse(c.text), c.day) << c.text;
        EXPECT_STREQ(dt_format(c.day), c.text) << c.day;
    }
    // 2000 is a common year here, so parsing carries the missing 29th over to March 1, day 36585,
    // instead of giving 0 as it does for month 13.
    EXPECT_EQ(dt_parse("02.29.00"), dt_parse("03.01.00"));
    EXPECT_EQ(dt_parse("00/00/00"), 0);
    EXPECT_EQ(dt_parse(""), 0);
    EXPECT_EQ(dt_parse("13/01/90"), 0);
    EXPECT_EQ(dt_parse(nullptr), 0);
    EXPECT_STREQ(dt_format(0), "00/00/00");
    EXPECT_STREQ(dt_format(-5), "00/00/00");
    EXPECT_STREQ(dt_format(100000), "12.31.99");
}

TEST_F(Dates, RoundTripEveryDayBothOrders) {
    // Walks the calendar day by day beside the day numbers: 1900 leap, 2000 common.
    int m = 1, d = 1, y = 1900;
    for (int32_t n = 1; n <= 73049; ++n) {
        char want[9];
        char sep = y >= 2000 ? '.' : '/';
        dt_order = 0;
        text_sprintf(want, "%02d%c%02d%c%02d", m, sep, d, sep, y % 100);
        ASSERT_STREQ(dt_format(n), want) << n;
        ASSERT_EQ(dt_parse(want), n) << want;
        dt_order = 2;
        text_sprintf(want, "%02d%c%02d%c%02d", d, sep, m, sep, y % 100);
        ASSERT_STREQ(dt_format(n), want) << n;
        ASSERT_EQ(dt_parse(want), n) << want;
        int sy = 0, sm = 0, sd = 0;
        dt_split(n, &sy, &sm, &sd);
        ASSERT_TRUE(sy == y && sm == m && sd == d) << n;
        ASSERT_EQ(dt_first_of_month(y, m), n - d + 1) << n;
        // The exception for 2000 alone leaves 1900 a leap year, which makes 01.01.00 day 36526:
        // 100 x 365 + 25 leap days + 1.
        const int lengths[] = {31, (y % 4 == 0 && y != 2000) ? 29 : 28, 31, 30, 31, 30,
                               31, 31, 30, 31, 30, 31};
        if (++d > lengths[m - 1]) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    EXPECT_EQ(y, 2100);
}

TEST_F(Dates, SplitAndMonthStartOutsideTheCalendar) {
    int y, m, d;
    dt_split(0, &y, &m, &d);
    EXPECT_TRUE(y == 1900 && m == 1 && d == 1);
    dt_split(80000, &y, &m, &d);
    EXPECT_TRUE(y == 2099 && m == 12 && d == 31);
    EXPECT_EQ(dt_first_of_month(1899, 12), 1);
    // A year past the calendar gives the start of its last month, December 2099, whatever month
    // was asked for.
    EXPECT_EQ(dt_first_of_month(2100, 1), 73049 - 30);
    dt_order = 2;   // the station's order does not change what a day number is
    EXPECT_EQ(dt_first_of_month(2000, 1), 36526);
}

TEST_F(Dates, WorkingDayIsTheStationsDateMonthFirst) {
    dt_order = 2;
    // The stored text stays month first while dt_parse follows dt_order, so the same day has to be
    // written day first here.
    EXPECT_EQ(dt_working_day(), dt_parse("15/06/91"));
    EXPECT_EQ(dt_order, 2);
    set_work_date("12.31.99");
    EXPECT_EQ(dt_working_day(), 73049);
    set_work_date("");
    EXPECT_EQ(dt_working_day(), 0);
}

TEST_F(Dates, CompleteTypedDates) {
    struct Case {
        const char* typed;
        const char* want;
    } cases[] = {
        {"1225", "12/25/91"},       {"0229", "00/00/00"},     {"02/29/00", "02/29/00"},
        {"02.29.00", "00/00/00"},   {"02.29.04", "02.29.04"}, {"12-25-90", "12/25/90"},
        {"1225901", "00/00/00"},    {"122590", "12/25/90"},   {"12/25", "12/25/91"},
        {"12.25", "12.25.91"},      {"1331", "00/00/00"},     {"0431", "00/00/00"},
        {"0000", "00/00/00"},       {"", "00/00/00"},         {"12/25/-1", "12/25/91"},
        {"1/5/90", "01/05/90"},     {"ab/cd/ef", "00/00/00"},
    };
    // Three rules meet in the table. A missing year comes from the working date, so "1225" ends in
    // 91. A typed separator fixes the century, so "12.25" becomes 2091. A day its month lacks
    // gives zeros, so "02.29.00" is refused here although dt_parse would move it to March 1.
    for (const auto& c : cases) EXPECT_EQ(complete(c.typed), c.want) << c.typed;

    set_work_date("06.15.00");  // a 20YY working date: 2000 is common
    EXPECT_EQ(complete("0229"), "00/00/00");
    // Digits without separators take their century from the working date, while typed slashes keep
    // 19YY, as the next case shows.
    EXPECT_EQ(complete("022800"), "02.28.00");
    EXPECT_EQ(complete("02/29/00"), "02/29/00");
}

TEST_F(Dates, DayFirstAndToday) {
    set_work_date("12/25/90");
    dt_system_order = 2;
    dt_station_date_text();
    EXPECT_STREQ(dt_today_text, "25/12/90");
    EXPECT_EQ(dt_order, 0);

    dt_order = 2;
    EXPECT_EQ(complete("25/12/90"), "25/12/90");
    EXPECT_EQ(dt_parse(prog_line_buffer), dt_parse("25/12/90"));
    EXPECT_EQ(complete("3112"), "31/12/90");
    EXPECT_EQ(complete("1231"), "00/00/00");
    // A leading dot stands for the station's date, and what follows it is ignored.
    EXPECT_EQ(complete(".xyz"), "25/12/90");
    dt_order = 0;
    dt_system_order = 0;
    dt_station_date_text();
    EXPECT_STREQ(dt_today_text, "12/25/90");
    EXPECT_EQ(complete("."), "12/25/90");
}

TEST_F(Dates, NowText) {
    int y, m, d, h, mi;
    pl_today(&y, &m, &d, &h, &mi);
    char date[9], time[6];
    ASSERT_EQ(dt_now_text(date, time), 0);
    char want_date[9], want_time[6];
    text_sprintf(want_date, "%02d%c%02d%c%02d", m, y >= 2000 ? '.' : '/', d, y >= 2000 ? '.' : '/', y % 100);
    text_sprintf(want_time, "%02d:%02d", h, mi);
    EXPECT_STREQ(date, want_date);  // may differ only across a minute boundary
    EXPECT_STREQ(time, want_time);
}
