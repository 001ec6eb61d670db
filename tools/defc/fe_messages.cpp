/*
 * Compiles numbered messages into 68-byte records in which a message's number is also its record
 * number. The source is first collected in a map and checked; then record 0, a filler for each
 * number up to the highest, and the messages themselves are laid into one image. Lines after a
 * message's first go to records past the highest number, linked by record number. An error in the
 * source stops the work before the image is built.
 */
#include "tools/defc/fe_messages.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/frame/numtext.h"
#include "tools/defc/source.h"

namespace {

constexpr int RECORD = 68;
constexpr int TEXT_MAX = 60;
constexpr long NUMBER_MAX = 9999;
// put_record does not check lengths and check_text is not applied to this text, so it must stay
// within TEXT_MAX; it has 51 characters.
const char* const no_description = "No description is recorded for this message number.";

struct MessageSrc {
    int line = 0;
    char severity = 'R';
    bool window = false;
    std::vector<std::string> texts;
};

bool check_text(SrcReader& src, int line, const std::string& t) {
    // Keeps going after a failure so that one pass can report several problems of a text.
    bool ok = true;
    if (t.size() > TEXT_MAX) {
        src.error(line, "text of %zu characters; at most %d fit", t.size(), TEXT_MAX);
        ok = false;
    }
    size_t first = t.find("%s");
    if (first != std::string::npos && t.find("%s", first + 2) != std::string::npos) {
        src.error(line, "a text holds at most one %%s");
        ok = false;
    }
    if (t.find('\0') != std::string::npos) {
        src.error(line, "a text cannot hold a NUL character");
        ok = false;
    }
    return ok;
}

void put_record(std::vector<uint8_t>& image, long recno, char sev, char kind, int lines,
                const std::string& text, uint32_t next) {
    uint8_t* r = image.data() + recno * RECORD;
    std::memset(r, 0, RECORD);
    r[0] = static_cast<uint8_t>(sev);
    r[1] = static_cast<uint8_t>(kind);
    r[2] = static_cast<uint8_t>(lines);
    // 60 characters from byte 3 leave byte 63 at zero before the link. The caller must keep to
    // that limit, as nothing here stops a longer text.
    std::memcpy(r + 3, text.data(), text.size());
    be_put32(r + 64, next);
}

}  // namespace

int defc_messages(SrcReader& src, const char* out_path) {
    std::map<long, MessageSrc> messages;
    MessageSrc* current = nullptr;
    SrcLine l;
    while (src.next(&l)) {
        if (l.words[0].quoted) {
            if (!current) {
                src.error(l.number, "a continuation line needs a message above it");
                continue;
            }
            if (l.words.size() > 1) src.error(l.number, "one text per continuation line");
            if (check_text(src, l.number, l.words[0].text)) current->texts.push_back(l.words[0].text);
            // The count includes the message's first line and is stored in one byte.
            if (current->texts.size() > 255) src.error(l.number, "at most 255 lines per message");
            continue;
        }
        current = nullptr;
        long n = 0;
        if (!src.number(l, 0, 1, NUMBER_MAX, &n, "message number")) continue;
        auto it = messages.find(n);
        if (it != messages.end()) {
            src.error(l.number, "message %ld already defined at line %d", n, it->second.line);
            continue;
        }
        MessageSrc m;
        m.line = l.number;
        size_t i = 1;
        std::string sev;
        if (!src.word(l, i++, &sev, "severity letter")) continue;
        if (sev.size() != 1 || sev[0] < 'A' || sev[0] > 'Z' || l.words[1].quoted) {
            src.error(l.number, "severity is one capital letter, not \"%s\"", sev.c_str());
            continue;
        }
        m.severity = sev[0];
        // Only the bare word counts; a quoted "window" is the message's text.
        if (i < l.words.size() && !l.words[i].quoted && l.words[i].text == "window") {
            m.window = true;
            ++i;
        }
        if (i >= l.words.size() || !l.words[i].quoted) {
            src.error(l.number, "message %ld: its text (in double quotes) missing", n);
            continue;
        }
        if (!check_text(src, l.number, l.words[i].text)) continue;
        m.texts.push_back(l.words[i].text);
        if (i + 1 < l.words.size()) {
            src.error(l.number, "unexpected \"%s\"", l.words[i + 1].text.c_str());
            continue;
        }
        current = &(messages[n] = m);
    }
    if (src.errors()) return 1;
    // Taking the last key with rbegin() below needs at least one entry.
    if (messages.empty()) {
        src.error(1, "no messages");
        return 1;
    }

    const long highest_message = messages.rbegin()->first;
    long continuations = 0;
    for (const auto& [n, m] : messages) continuations += static_cast<long>(m.texts.size()) - 1;
    const long highest = highest_message + continuations;

    std::vector<uint8_t> image(static_cast<size_t>((highest + 1) * RECORD), 0);
    defc_put_record0(image.data(), static_cast<uint32_t>(highest));
    for (long n = 1; n <= highest_message; ++n)
        put_record(image, n, 'R', 0, 1, no_description, 0);

    // With message 1 of three lines and message 4 of one, continuations start at 5: record 1 links
    // to 5, 5 to 6, and 6 holds 0 as the end. Records 2 and 3 keep the filler.
    long next_free = highest_message + 1;
    for (const auto& [n, m] : messages) {
        const int lines = static_cast<int>(m.texts.size());
        uint32_t next = lines > 1 ? static_cast<uint32_t>(next_free) : 0;
        put_record(image, n, m.severity, m.window ? 'W' : 0, lines, m.texts[0], next);
        for (int k = 1; k < lines; ++k) {
            const long rec = next_free++;
            next = k + 1 < lines ? static_cast<uint32_t>(next_free) : 0;
            // Continuations carry neither kind nor line count; those stand in the message's first
            // record.
            put_record(image, rec, m.severity, 0, 0, m.texts[static_cast<size_t>(k)], next);
        }
    }

    return defc_write_image(out_path, image);
}
