/*
 * Compiles help texts into fixed 70-byte records, one for each line of text. The blocks are
 * gathered in a map under their six key bytes, so the map's order becomes the file's order
 * whatever order the source uses. Errors are only counted while the source is read; the image is
 * built and written in a second stage, which is reached only when none were reported.
 */
#include "tools/defc/fe_help.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/defc/source.h"

namespace {

// Six key bytes, line number, line count, 60 characters of text and two bytes left at zero.
constexpr int RECORD = 70;
constexpr int TEXT_MAX = 60;
// Line number and line count take one byte each in a record.
constexpr size_t LINES_MAX = 255;

struct HelpSrc {
    int line = 0;
    std::vector<std::string> texts;
};

// The key bytes that order the file: program, section, letter, 0, number.
using HelpKey = std::vector<uint8_t>;

}  // namespace

int defc_help(SrcReader& src, const char* out_path) {
    // Map nodes do not move, so current stays valid while further blocks are added.
    std::map<HelpKey, HelpSrc> texts;   // byte order of the keys = the file's order
    HelpSrc* current = nullptr;
    SrcLine l;
    while (src.next(&l)) {
        if (l.words[0].quoted) {
            if (!current) {
                src.error(l.number, "a text line belongs to a \"help\" block");
                continue;
            }
            if (l.words.size() > 1) src.error(l.number, "one text per line");
            const std::string& t = l.words[0].text;
            if (t.size() > TEXT_MAX) src.error(l.number, "line of %zu characters; at most %d fit", t.size(), TEXT_MAX);
            else if (current->texts.size() == LINES_MAX) src.error(l.number, "at most %zu lines per text", LINES_MAX);
            else current->texts.push_back(t);
            continue;
        }
        // Cleared first, so that text lines below a rejected block are not added to the block
        // before it.
        current = nullptr;
        if (l.words[0].text != "help") {
            src.error(l.number, "unknown statement \"%s\"", l.words[0].text.c_str());
            continue;
        }
        long program = 0, section = 0, number = 0;
        std::string letter;
        if (!src.number(l, 1, 0, 255, &program, "program number") ||
            !src.number(l, 2, 0, 255, &section, "section") || !src.word(l, 3, &letter, "letter") ||
            !src.number(l, 4, 0, 65535, &number, "data number"))
            continue;
        if (letter.size() != 1) {
            src.error(l.number, "the letter is one character, not \"%s\"", letter.c_str());
            continue;
        }
        if (l.words.size() > 5) {
            src.error(l.number, "unexpected \"%s\"", l.words[5].text.c_str());
            continue;
        }
        // The number goes in high byte first so that comparing bytes compares numbers: 300 becomes
        // 1, 44 and sorts after 255, which is 0, 255.
        HelpKey key = {static_cast<uint8_t>(program), static_cast<uint8_t>(section),
                       static_cast<uint8_t>(letter[0]), 0, static_cast<uint8_t>(number >> 8),
                       static_cast<uint8_t>(number)};
        auto it = texts.find(key);
        if (it != texts.end()) {
            src.error(l.number, "help %ld %ld %s %ld already defined at line %d", program, section,
                      letter.c_str(), number, it->second.line);
            continue;
        }
        HelpSrc h;
        h.line = l.number;
        current = &(texts[key] = h);
    }
    for (const auto& [key, h] : texts)
        if (h.texts.empty()) src.error(h.line, "a help text needs at least one line");
    if (src.errors()) return 1;

    long records = 0;
    for (const auto& [key, h] : texts) records += static_cast<long>(h.texts.size());
    // One extra record for record 0: two texts of 2 and 3 lines give 5 records and an image of 6 *
    // 70 = 420 bytes.
    std::vector<uint8_t> image(static_cast<size_t>((records + 1) * RECORD), 0);
    defc_put_record0(image.data(), static_cast<uint32_t>(records));
    long recno = 1;
    for (const auto& [key, h] : texts) {
        for (size_t k = 0; k < h.texts.size(); ++k, ++recno) {
            uint8_t* r = image.data() + recno * RECORD;
            std::memcpy(r, key.data(), key.size());
            r[6] = static_cast<uint8_t>(k + 1);
            r[7] = static_cast<uint8_t>(h.texts.size());
            std::memset(r + 8, ' ', TEXT_MAX);
            std::memcpy(r + 8, h.texts[k].data(), h.texts[k].size());
        }
    }

    return defc_write_image(out_path, image);
}
