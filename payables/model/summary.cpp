// The journal summaries' work file and range tests.
#include "payables/model/summary.h"

#include <cstring>

#include "payables/model/payables.h"
#include "runtime/frame/numtext.h"

namespace {

// The length of a bound as typed: without trailing blanks, unless blank.
size_t typed_length(const char* bound) {
    size_t n = std::strlen(bound);
    if (ap_text_blank(bound)) return n;
    while (n > 0 && bound[n - 1] == ' ') --n;
    return n;
}

int compare(const char* value, const char* bound) {
    const size_t n = typed_length(bound);
    char v[64] = {};
    text_sprintf(v, "%-*.*s", static_cast<int>(n), static_cast<int>(n), value);
    return std::memcmp(v, bound, n);
}

}  // namespace

void ap_summary_header_pack(const SummaryHeader& h, uint8_t out[SUMMARY_RECLEN]) {
    std::memset(out, 0, SUMMARY_RECLEN);
    be_put32(out, static_cast<uint32_t>(h.count + 1));
    for (int i = 1; i <= 3; ++i) be_put32(out + 4 * i, static_cast<uint32_t>(h.count));
    out[16] = h.program;
    out[17] = h.layout;
    out[18] = h.by_function ? 1 : 0;
}

void ap_summary_header_unpack(const uint8_t in[SUMMARY_RECLEN], SummaryHeader* h) {
    h->count = static_cast<int32_t>(be_get32(in + 12));
    h->program = in[16];
    h->layout = in[17];
    h->by_function = in[18] == 1;
}

bool ap_text_blank(const char* text) { return std::strspn(text, " ") == std::strlen(text); }

bool ap_text_within(const char* value, const char* from, const char* to) {
    return compare(value, from) >= 0 && compare(value, to) <= 0;
}

void ap_account_bound(char* out, const char* typed) {
    const size_t n = typed_length(typed);
    if (ap_text_blank(typed)) {
        text_sprintf(out, AW_ACCOUNT + 1, "%-7.7s", typed);
        return;
    }
    text_sprintf(out, AW_ACCOUNT + 1, "%.*s", static_cast<int>(n), typed);
    for (size_t i = n; i < AW_ACCOUNT; ++i) out[i] = '0';
    out[AW_ACCOUNT] = '\0';
}
