#pragma once
// The screens the quantity programs share around the posting routines: the
// choice of a pass's serial and warehouse line for the posted item and for a
// component, the free audit count and the pre-check notice. Both programs'
// screen formats number these screens alike.
#include <cstdint>
#include <initializer_list>

#include "inventory/model/lookup_item.h"
#include "inventory/model/posting.h"

enum : int {
    S_TITLE = 1,          // value 1: the mode text
    S_KEY_NUMBER = 2,
    S_KEY_GROUP = 3,
    S_ITEM = 4,
    S_QUANTITY = 5,
    S_AMOUNT = 6,         // unit cost (25), price text (26)
    S_SERIAL = 7,         // serial of the posted item (26: values 2 and 3 the serial's texts)
    S_SERIAL_QUANTITY = 8,
    S_WAREHOUSE = 9,
    S_CHECKING = 10,      // shown while the free records are counted
    S_COMPONENT = 11,
    S_COMPONENT_SERIAL = 12,
    S_COMPONENT_QUANTITY = 13,
    S_COMPONENT_WAREHOUSE = 14,
    S_AUDIT_FREE = 15,
    S_FLAG = 16,          // value 1: "Yes" / "No"
    S_EXPLOSION = 17,
    S_NEW_SERIAL = 18,
    S_REFERENCES = 19,
    S_VENDOR = 23,        // 25: the vendor number; 26: further item data
};

struct PostingDialogue {
    PostingContext p;
    ItemLookup lk;
    int16_t warehouse;                         // screens 9 and 14
    char serial[IW_SERIAL_NUMBER + 1];         // screens 7 and 12
    double serial_quantity;                    // screens 8 and 13
    int32_t audit_free;                        // screen 15
    char checking[40];                         // screen 10
    bool convert_portion;                      // the posted item's portion is shown in the selling unit
    // Asked between the serial's quantity and its warehouse for the posted
    // item (the sale price): 0 or 45.
    int (*before_warehouse)(PostingDialogue* d, bool serial_chosen);
};

extern PostingDialogue dlg;

// The start of a quantity program: its context, start-up, screen format and
// frame, the posting files (the item file with old values unless
// item_tracking is 1), the posting state of program kind, the decimals, the
// shared screens bound and the item look-up set up.
void dialogue_start(const char* title, const char* version, int program, PostingProgram kind,
                    uint8_t item_tracking);
// Blanks every screen of a posting (the look-up keys, the title and the free
// audit count stay).
void dialogue_blank_posting();
// After a pass with quantity left: true, after message 31 naming the audit
// file, when the passes must stop to leave the components' audit records.
bool dialogue_audit_ran_out();

// Binds the shared screens, sets the hooks of the posting routines.
void dialogue_bind();
// The entry of a screen's fields until the operator goes past the last one
// (0) or backs out of the first (45).
int dialogue_entry(int screen);
// Shows the free audit count when the audit switch is on.
void dialogue_show_audit();
// Blanks a list of screens (a screen not drawn is passed over by the form).
void dialogue_blank(std::initializer_list<int> screens);
// The free-record pre-check with its notice: 0 or the refusal.
int dialogue_precheck(double quantity);

// The target of a pass of the posted item: the serial choice (which asks the
// warehouse itself) when serials_asked, else the warehouse line (warehouses
// on). 0, or 45 when the operator backed out.
int dialogue_choose_item_target(PassTarget* t, bool serials_asked);
// The serial choice of mode 'P' or 'C' (with its warehouse): 0 or 45.
int dialogue_select_serial(char mode, PassTarget* t);
// The warehouse choice of mode 'P' or 'C' on the owner in owner_slot's
// buffer: 0 or 45.
int dialogue_select_warehouse(char mode, int owner_slot, PassTarget* t);
