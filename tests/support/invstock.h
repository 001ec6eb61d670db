#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/invcheck.h"

// The files of an inventory company "01" (tests/support/ksin_company.h makes
// it), all of them opened at once in the test process between the stations'
// work: to make the records a test starts from and to read the chains and the
// audit trail the programs left. Records are read without waiting: one that a
// program holds is a failure, not a hang. Close the files again (DataFix::
// close_all) before a station goes on.

struct InvFiles : InvCheckFiles {
    int by_number, by_group, by_sequence, audit;
};
// Opens every file of the company quietly: false when one cannot be opened.
bool inv_open(InvFiles* f);

// The module's options of the control record, after the first-run set-up.
struct InvOptions {
    int method;
    bool warehouses, audit = true, serials = true, explosion = true;
};
void inv_set_options(const InvFiles& f, const InvOptions& o);

// An item as a test starts from it; its on hand lies in one layer at its last
// cost under FIFO or LIFO when layer is set.
struct ItemStart {
    std::string number;
    double cost = 0, average = 0, price = 0, on_hand = 0, weight = 0;
    uint8_t level = 0;
    char affect = 'N';
    bool layer = false;
};
int32_t inv_make_item(const InvFiles& f, const ItemStart& s);

struct LayerFigure {
    double quantity, cost;
    bool operator==(const LayerFigure& o) const { return quantity == o.quantity && cost == o.cost; }
};
std::ostream& operator<<(std::ostream& os, const LayerFigure& l);
// The item's layers from the head.
std::vector<LayerFigure> inv_layers(const InvFiles& f, int32_t item);
// The item's serial numbers in chain order (trailing blanks removed).
std::vector<std::string> inv_serial_numbers(const InvFiles& f, int32_t item);

struct AuditFigure {
    int type;
    char source;
    int warehouse;
    double quantity, value;
    std::string serial;
    int32_t item;
    bool operator==(const AuditFigure& o) const {
        return type == o.type && source == o.source && warehouse == o.warehouse && quantity == o.quantity &&
               value == o.value && serial == o.serial && item == o.item;
    }
};
std::ostream& operator<<(std::ostream& os, const AuditFigure& a);
// Every audit record in record order.
std::vector<AuditFigure> inv_audit(const InvFiles& f);
