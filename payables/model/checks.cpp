// The invoice parts a check line paid, and the amount in words.
#include "payables/model/checks.h"

#include <cstring>

#include "payables/model/payables.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

struct PartKey {
    char number[AW_INVOICE + 1];
    int32_t date;
    char credit[AW_ACCOUNT + 1];
    int32_t next;
};

// Reads part rec and takes its key and link: 0 or the error.
int read_key(int slot, int32_t rec, PartKey* k) {
    std::memset(k, 0, sizeof *k);
    int32_t n = rec;
    int e = db_data_op(&n, slot, 'G');
    if (!e) e = fld_get_data(AE_INVOICE, k->number, slot);
    if (!e) e = fld_get_data(AE_INVOICE_DATE, &k->date, slot);
    if (!e) e = fld_get_data(AE_CREDIT_ACCOUNT, k->credit, slot);
    if (!e) e = fld_get_data(AE_NEXT_INVOICE, &k->next, slot);
    return e;
}

bool same(const PartKey& a, const PartKey& b) {
    return a.date == b.date && std::strcmp(a.number, b.number) == 0 && std::strcmp(a.credit, b.credit) == 0;
}

}  // namespace

int ap_invoice_same_key(int slot, int32_t a, int32_t b) {
    PartKey ka, kb;
    if (read_key(slot, a, &ka) != 0 || read_key(slot, b, &kb) != 0) return 0;
    return same(ka, kb) ? 1 : 0;
}

int ap_invoice_next_same_key(int slot, int32_t ref, int32_t* out) {
    PartKey want, k;
    if (read_key(slot, ref, &want) != 0) return 0;
    DataFileHeader h{};
    const int32_t limit = db_read_header_wait(&h, slot) == 0 ? h.capacity : 0;
    int32_t steps = 0;
    for (int32_t m = want.next; m > 0 && steps < limit; ++steps, m = k.next) {
        if (read_key(slot, m, &k) != 0) return 0;
        if (same(want, k)) {
            *out = m;
            return 1;
        }
    }
    return 0;
}

int ap_open_total_add(int slot, double amount) {
    bool taken = false;
    int e = ap_lock_wait(slot, 0, &taken);
    int32_t zero = 0;
    if (!e) e = db_access_record(AP_HEADER, &zero, slot, 'G');
    double open = 0;
    if (!e) e = fld_get(AP_HEADER, AE_OPEN_TOTAL, &open, slot);
    open = ap_round(open + amount);
    if (!e) e = fld_put(AP_HEADER, AE_OPEN_TOTAL, &open, slot);
    if (!e) e = db_access_record(AP_HEADER, &zero, slot, 'P');
    if (taken) lock_release(0, slot);
    return e;
}

namespace {

const char* const UNITS[] = {"", "One ", "Two ", "Three ", "Four ", "Five ", "Six ", "Seven ", "Eight ", "Nine "};
const char* const TEENS[] = {"Ten ",     "Eleven ",  "Twelve ",    "Thirteen ", "Fourteen ",
                             "Fifteen ", "Sixteen ", "Seventeen ", "Eighteen ", "Nineteen "};
// The words table of the check forms: "Forty" keeps its two trailing blanks.
const char* const TENS[] = {"", "", "Twenty ", "Thirty ", "Forty  ", "Fifty ", "Sixty ", "Seventy ", "Eighty ", "Ninety "};
const char* const GROUPS[] = {"Million ", "Thousand ", ""};

constexpr int CENTS_LEN = 10;   // "And 56/100"

// The text so far and whether it still fits.
struct Words {
    char text[AP_WORDS_MAX * 2 + 1];
    size_t len;
    void add(const char* s) {
        const size_t n = std::strlen(s);
        if (len + n < sizeof text) {
            std::memcpy(text + len, s, n + 1);
            len += n;
        }
    }
};

// The result when it fits the width: 0, else 1.
int take(const Words& w, char* out, int width) {
    if (w.len > static_cast<size_t>(width)) return 1;
    std::memcpy(out, w.text, w.len + 1);
    return 0;
}

}  // namespace

int ap_amount_in_words(double amount, char* out, int width) {
    out[0] = '\0';
    if (width > AP_WORDS_MAX) width = AP_WORDS_MAX;
    const double value = ap_round(amount);
    if (!(value >= 0 && value <= 999999999.99)) return 81;
    if (width <= CENTS_LEN) return 27;

    // Digits and cents from the text of the rounded amount, so the integer
    // part is never rounded up by its cents.
    char text[40];
    text_sprintf(text, "%.2f", value);
    const char* point = std::strchr(text, '.');
    if (!point || point - text > 9 || std::strlen(point) != 3) return 81;
    char cents[CENTS_LEN + 1];
    text_sprintf(cents, "And %c%c/100", point[1], point[2]);
    char digits[10];
    const int whole = static_cast<int>(point - text);
    text_sprintf(digits, "%.*s%.*s", 9 - whole, "000000000", whole, text);

    Words w{};
    if (std::strcmp(digits, "000000000") == 0) {
        w.add("No ");
        w.add(cents);
        return take(w, out, width) ? 21 : 0;
    }

    // Words: millions, thousands and units, three digits each.
    for (int g = 0; g < 3; ++g) {
        const int h = digits[3 * g] - '0', t = digits[3 * g + 1] - '0', u = digits[3 * g + 2] - '0';
        if (h) {
            w.add(UNITS[h]);
            w.add("Hundred ");
        }
        if (t == 1) {
            w.add(TEENS[u]);
        } else {
            w.add(TENS[t]);
            w.add(UNITS[u]);
        }
        if (h || t || u) w.add(GROUPS[g]);
    }
    w.add(cents);
    if (take(w, out, width) == 0) return 0;

    // Digits form: each group that is not 0 in digits with its name.
    w = Words{};
    for (int g = 0; g < 3; ++g) {
        const int n = (digits[3 * g] - '0') * 100 + (digits[3 * g + 1] - '0') * 10 + (digits[3 * g + 2] - '0');
        if (n == 0) continue;
        char group[16];
        text_sprintf(group, "%d %s", n, GROUPS[g]);
        w.add(group);
    }
    w.add(cents);
    if (take(w, out, width) == 0) return 0;

    // Plain form: the number without its leading zeros.
    w = Words{};
    const char* first = digits;
    while (*first == '0') ++first;
    w.add(first);
    w.add(" ");
    w.add(cents);
    return take(w, out, width) ? 21 : 0;
}
