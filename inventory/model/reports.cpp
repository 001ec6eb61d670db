// What the sorted inventory reports share, and the rules of three of them.
#include "inventory/model/reports.h"

#include <cmath>
#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/programs/sort.h"

namespace {

// Carries a sorting report across its two runs and holds the calculations of three reports. The
// first run submits its closed work file to the sort, naming itself as the next program; the
// second takes the file back after checking its owner and length, and drops it when either is
// wrong. The running program's number in prog_ctx links the two runs. The calculations below that
// work on plain figures and keep no state between calls.
constexpr int NAME_SIZE = 160;
// Sizes the buffer in inv_work_holds; inv_work_take refuses a longer record before it opens the
// file.
constexpr int RECORD_MAX = 256;

}  // namespace

// header must have room for shape.header_size bytes, and both offsets in shape must lie inside
// them. On 1 the caller owns the open slot; on 0 *slot is -1 and *count is 0.
int inv_work_take(const WorkShape& shape, void* header, int32_t* count, int* slot, int mode) {
    *slot = -1;
    *count = 0;
    char name[NAME_SIZE];
    if (shape.record_length < 1 || shape.record_length > RECORD_MAX || db_work_name(name, sizeof name) != 0 ||
        db_open(name, mode, slot) != 0) {
        *slot = -1;
        return 0;
    }
    auto* h = static_cast<uint8_t*>(header);
    int rc = db_read(h, 0, shape.header_size, *slot);
    bool ours = rc == 0 && h[shape.program_at] == prog_ctx.program;
    if (ours) {
        std::memcpy(count, h + shape.count_at, sizeof *count);
        // INT32_MAX is refused because inv_work_holds reads record count + 1, which would
        // overflow.
        ours = *count >= 0 && *count < INT32_MAX;
    }
    if (ours) ours = inv_work_holds(*slot, *count, shape.record_length);
    if (ours) return 1;
    // rc holds only the header read's result, so a failure inside inv_work_holds drops the file
    // without a message.
    if (rc != 0 && rc != E_SHORT) db_work_error(3, rc);
    inv_work_drop(slot);
    *count = 0;
    return 0;
}

// The file is closed before it is deleted, and the delete is tried even when no slot is open.
void inv_work_drop(int* slot) {
    if (*slot >= 0) db_close(*slot);
    *slot = -1;
    db_work_delete();
}

bool inv_work_holds(int slot, int32_t count, int length) {
    uint8_t record[RECORD_MAX];
    if (count < 0 || length < 1 || length > RECORD_MAX) return false;
    // The last record reads whole and the file ends right after it.
    if (count > 0 && db_read(record, count, length, slot) != 0) return false;
    // With 10 records of 50 bytes the file ends at byte 550, so reading record 11 must come up
    // short with nothing moved. A partial record 11 is short too, but moves some bytes and is
    // refused.
    return db_read(record, count + 1, length, slot) == E_SHORT && db_last_moved() == 0;
}

int inv_work_submit(int32_t count, int record_length) {
    SortJob job{};
    db_work_name(job.path, sizeof job.path);
    // Module KSIN and program 7 give PKSIN07.
    text_sprintf(job.next, "P%s%02d", prog_ctx.module, static_cast<int>(prog_ctx.program));
    job.first = 1;
    // end is one past the last record: 10 records run from first 1 to end 11.
    job.end = count + 1;
    job.reclen = static_cast<uint16_t>(record_length);
    // The key is the whole record from byte 0, so whatever a report puts first in its records
    // decides the order.
    job.keyoff = 0;
    job.keylen = static_cast<uint16_t>(record_length);
    const SortJob* jobs[] = {&job, nullptr};
    return sort_submit(jobs);   // returns only when it failed (shown)
}

void inv_work_sort(int32_t count, int record_length) {
    inv_work_submit(count, record_length);
    // Reached only when the submit failed, as a successful one does not return.
    db_work_delete();
}

// A shortage of 25 with lots of 10 starts at n = 2; 20 does not cover it, so n becomes 3 and the
// order is 30. A shortage of 20 stays at 2 lots.
double inv_suggested_order(const ItemControlRecord& c, double shortage, double reorder) {
    shortage = inv_round_quantity(c, shortage);
    // Written as !(x > 0) so that NaN also gives 0.
    if (!(reorder > 0) || !(shortage > 0)) return 0;
    double n = std::floor(shortage / reorder);
    // A tiny lot can make the quotient infinite.
    if (!std::isfinite(n)) return 0;
    // The quotient of two rounded quantities can miss the whole number by a
    // last bit either way: the lots are counted on the rounded products.
    for (int k = 0; k < 2 && n > 0 && inv_round_quantity(c, (n - 1) * reorder) >= shortage; ++k) n -= 1;
    for (int k = 0; k < 2 && inv_round_quantity(c, n * reorder) < shortage; ++k) n += 1;
    return inv_round_quantity(c, n * reorder);
}

// Sales 200, cost 150 and fourth 10 give 50 for measure 5, 40 for 6, 25 for 7, 21.0526 for 8 and
// 33.3333 for 9 and 10. An unknown measure gives 0.
double inv_sales_measure(const SalesFigures& f, int measure) {
    switch (measure) {
    case 1: return f.quantity;
    case 2: return f.cost;
    case 3: return f.sales;
    case 4: return f.fourth;
    case 5: return inv_round(f.sales - f.cost, 4);
    case 6: return inv_round(f.sales - f.cost - f.fourth, 4);
    case 7: return f.sales == 0 ? 0 : inv_round_percent((f.sales - f.cost) / f.sales * 100);
    case 8: {
        const double base = f.sales - f.fourth;
        return base == 0 ? 0 : inv_round_percent((f.sales - f.cost - f.fourth) / base * 100);
    }
    case 9:
    case 10: return f.cost == 0 ? 0 : inv_round_percent((f.sales / f.cost - 1) * 100);
    default: return 0;
    }
}

void inv_rank_key(double measure, uint8_t* out) {
    double m = std::isnan(measure) ? 0 : inv_round(measure, 4);
    if (m > INV_RANK_HIGHEST) m = INV_RANK_HIGHEST;
    if (m < INV_RANK_LOWEST) m = INV_RANK_LOWEST;
    const bool negative = m < 0;
    // A larger loss must sort lower: -1 becomes 999999998.9999 and -2 becomes 999999997.9999, so
    // -2 comes first.
    const double shown = negative ? inv_round(-INV_RANK_LOWEST - inv_round(-m, 4), 4) : m;
    char text[40];
    text_sprintf(text, "%15.4lf", shown);
    out[0] = negative ? 0 : 1;
    // Copies the 15 characters without the closing null. The text is padded with blanks on the
    // left, and a blank sorts below a digit, so byte order follows the number.
    std::memcpy(out + 1, text, INV_RANK_KEY - 1);
}

namespace {

// The totals as they are compared: rounded to the quantity decimals.
struct Compared {
    double oh, w, l, s, sw, s_plus_w;
};

Compared compared(const VarianceTotals& t, const VarianceSwitches& s) {
    auto r = [&](double v) { return inv_round(v, s.decimals); };
    Compared c{r(t.on_hand), r(t.warehouses), r(t.layers), r(t.serials), r(t.serial_warehouses), 0};
    // The sum is rounded again because adding two rounded values can be off in the last bit, and
    // the callers compare with == and !=.
    c.s_plus_w = r(c.s + c.w);
    return c;
}

}  // namespace

bool inv_variance_listed(const VarianceTotals& t, const VarianceSwitches& s) {
    const Compared c = compared(t, s);
    const bool layered = s.cost_method != INV_COST_AVERAGE;
    // With cost layers, they must equal a positive on-hand quantity and be zero when on hand is
    // zero or negative; under average cost they must be zero.
    return (layered && c.oh != c.l && c.oh > 0) || (layered && c.oh <= 0 && c.l != 0) || (!layered && c.l != 0) ||
           (!s.warehouses && (c.w != 0 || c.sw != 0)) || (!s.serials && c.s != 0) || (c.s != 0 && c.w != 0) ||
           c.s != c.sw || c.s_plus_w != c.oh;
}

int inv_variance_rules(const VarianceTotals& t, const VarianceSwitches& s, const char* out[INV_VARIANCE_RULES]) {
    const Compared c = compared(t, s);
    const bool layered = s.cost_method != INV_COST_AVERAGE, both = s.serials && s.warehouses;
    int n = 0;
    // Appends the text when the condition holds and returns the condition, so a rule can also
    // steer the ones after it. out has one place for each of the 11 rules and receives pointers to
    // literals, which nobody frees.
    auto rule = [&](bool holds, const char* text) {
        if (holds) out[n++] = text;
        return holds;
    };
    rule(!s.serials && c.s != 0, "Serial Numbers Exist, But Serial Feature Turned Off");
    rule(!s.warehouses && c.w != 0, "Warehouses Exist, But Warehouse Feature Turned Off");
    rule(!layered && c.l != 0, "LIFO/FIFO Quantities Exist Though Using Average Cost Method");
    rule(c.w != 0 && c.s != 0, "Both Warehouses And Serial Numbers Exist");
    rule(!s.warehouses && c.sw != 0, "Serial Warehouses Exist, But Warehouse Feature Turned Off");
    rule(layered && c.l != c.oh && c.oh > 0, "LIFO/FIFO Quantity Does Not Match Quantity On Hand");
    rule(both && c.s != 0 && c.s != c.sw, "Serial Quantity Does Not Match Serial Warehouse Quantity");
    // With on hand 5 and both totals 0, the two rules inside would hold as well; this one replaces
    // them.
    if (!rule(both && c.oh != 0 && c.w == 0 && c.s == 0,
              "Warehouse And Serial Quantities Zero With Non-Zero Quantity On Hand")) {
        rule(s.serials && c.oh != 0 && c.w == 0 && c.s != c.oh, "Serial Quantity Does Not Match Quantity On Hand");
        rule(s.warehouses && c.s == 0 && c.oh != 0 && c.w != c.oh,
             "Warehouse Quantity Does Not Match Quantity On Hand");
    }
    rule(layered && c.oh <= 0 && c.l != 0, "LIFO/FIFO Quantity Not Zero With Negative Or Zero Quantity On Hand");
    return n;
}
