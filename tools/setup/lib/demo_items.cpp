// Loading the demonstration items of the inventory module.
#include "tools/setup/lib/demo_items.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

struct DemoItem {
    std::string number, group, description;
    double cost = 0, price = 0, minimum = 0, reorder = 0;
};

// The items of the list; 0, or 1 with *error naming the line.
int read_list(const std::string& path, std::vector<DemoItem>* out, std::string* error) {
    std::vector<DemoLine> lines;
    if (setup_read_demo_lines(path, &lines, error)) return 1;
    for (const DemoLine& l : lines) {
        const std::vector<std::string>& col = l.columns;
        DemoItem it;
        const std::string where = path + ":" + std::to_string(l.line) + ": ";
        if (col.size() != 7) {
            *error = where + "7 columns separated by '|' are expected";
            return 1;
        }
        it.number = col[0];
        it.group = col[1];
        it.description = col[2];
        if (it.number.empty() || it.number.size() > IW_ITEM_NUMBER || it.group.size() > IW_GROUP ||
            it.description.size() > IW_DESCRIPTION) {
            *error = where + "item number (1 to 21), group (15) or description (21) of the wrong length";
            return 1;
        }
        if (!setup_demo_number(col[3], &it.cost) || !setup_demo_number(col[4], &it.price) ||
            !setup_demo_number(col[5], &it.minimum) || !setup_demo_number(col[6], &it.reorder)) {
            *error = where + "cost, price, minimum and reorder quantity are numbers";
            return 1;
        }
        out->push_back(it);
    }
    return 0;
}

int fail(std::string* error, int code, const std::string& text) {
    *error = text;
    return code;
}

}  // namespace

int setup_read_demo_lines(const std::string& path, std::vector<DemoLine>* out, std::string* error) {
    auto trimmed = [](const std::string& t) {
        const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    };
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return 1;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        DemoLine l;
        l.line = n;
        size_t p = 0;
        for (;;) {
            const size_t q = t.find('|', p);
            l.columns.push_back(trimmed(t.substr(p, q == std::string::npos ? std::string::npos : q - p)));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        out->push_back(std::move(l));
    }
    return 0;
}

bool setup_demo_number(const std::string& s, double* out) {
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0';
}

std::string setup_demo_items_list() {
#ifdef KS_DEMO_ITEMS
    return KS_DEMO_ITEMS;
#else
    return "tools/setup/demo/ksin_items.txt";
#endif
}

int setup_load_demo_items(const std::string& dir, const std::string& company, const std::string& list,
                          DemoItemsResult* result, std::string* error) {
    *result = DemoItemsResult{};
    std::vector<DemoItem> items;
    if (read_list(list, &items, error)) return E_INVALID;

    setenv("KUSER", dir.c_str(), 1);
    text_sprintf(prog_ctx.module, "KSIN");
    text_sprintf(prog_ctx.company, "%.2s", company.c_str());
    int it = -1, history = -1, by_number = -1;
    FileRequest req[] = {
        {-INV_FILE_ITEMS, 0, 0, &it},
        {-INV_FILE_HISTORY, 0, 0, &history},
        {-INV_FILE_BY_NUMBER, 0, 0, &by_number},
        {0, 0, 0, nullptr},
    };
    if (db_open_files(prog_ctx.module, prog_ctx.company, req) != 0 || it < 0 || history < 0 || by_number < 0)
        return fail(error, E_NOT_FOUND, "cannot open the item files of company " + company + " under " + dir);
    int rc = inv_item_setup();
    ItemControlRecord ctl;
    if (!rc) rc = inv_control_read(it, &ctl);
    if (rc) {
        db_close_files(req);
        return fail(error, rc, "the module's options could not be set up (error " + std::to_string(rc) + ")");
    }

    for (const DemoItem& d : items) {
        uint8_t key[INV_KEY_BY_NUMBER] = {};
        char number[IW_ITEM_NUMBER + 1];
        text_sprintf(number, "%-21.21s", d.number.c_str());
        std::memcpy(key, number, IW_ITEM_NUMBER);
        if (key_find(key, IW_ITEM_NUMBER, 0, by_number) > 0) {
            ++result->present;
            continue;
        }
        // The percent as the item master's rule gives it from cost and price.
        double percent = 0;
        if (d.cost != 0 && d.price != 0)
            percent = ctl.price_basis ? 100 * (1 - d.cost / d.price) : 100 * d.price / d.cost - 100;
        const double cost = inv_round_cost(ctl, d.cost), price = inv_round_price(ctl, d.price);
        const double minimum = inv_round_quantity(ctl, d.minimum), reorder = inv_round_quantity(ctl, d.reorder);
        percent = inv_round_percent(percent);
        const uint8_t yes = 'Y', no = 'N';
        fld_clear_group(INV_DATA, it);
        int e = fld_put_data(IE_ITEM_NUMBER, d.number.c_str(), it);
        if (!e) e = fld_put_data(IE_GROUP, d.group.c_str(), it);
        if (!e) e = fld_put_data(IE_DESCRIPTION, d.description.c_str(), it);
        if (!e) e = fld_put_data(IE_TAXABLE, &yes, it);
        if (!e) e = fld_put_data(IE_AFFECT_CHILDREN, &no, it);
        if (!e) e = fld_put_data(IE_LAST_COST, &cost, it);
        if (!e) e = fld_put_data(IE_AVERAGE_COST, &cost, it);
        if (!e) e = fld_put_data(IE_PERCENT, &percent, it);
        if (!e) e = fld_put_data(IE_PRICE, &price, it);
        if (!e) e = fld_put_data(IE_MINIMUM, &minimum, it);
        if (!e) e = fld_put_data(IE_REORDER_QUANTITY, &reorder, it);
        int32_t recno = 0;
        if (!e) e = db_data_op(&recno, it, 'A');
        if (!e && ctl.history) {
            fld_clear_group(INV_DATA, history);
            e = inv_put_numbered(history, recno);
        }
        if (e) {
            db_close_files(req);
            return fail(error, e, "item " + d.number + " could not be added (error " + std::to_string(e) + ")");
        }
        ++result->added;
    }
    db_close_files(req);
    return 0;
}
