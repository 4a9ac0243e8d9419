// The name index of the INI reader: on documents large enough to be indexed, every
// lookup answers what a scan of the lists in order answers, under either case rule,
// after merged headers, replaced keys and joined continuation keys, and after any
// allocation of the parse was refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IniTestSupport.h"
#include "quarks/memory/memory.h"

namespace {

using namespace initest;
using nKvPxieSM_4_0_1::KvAllocationsSinceArm;
using nKvPxieSM_4_0_1::KvFailAllocationAt;

bool IsBlank(char c) { return c != '\0' && std::strchr(" \t\v\f\r\n", c) != nullptr; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string Folded(std::string text) {
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

bool Matches(const char* stored, const std::string& wanted, bool exact) {
    return exact ? wanted == stored : Folded(Trimmed(stored)) == Folded(Trimmed(wanted));
}

// The first element in list order whose name matches, as the lists define the answer.
template <class T>
T* FirstMatch(const tIniList& list, const std::string& wanted, bool exact) {
    for (T* element : Items<T>(list)) {
        if (Matches(element->name, wanted, exact)) return element;
    }
    return nullptr;
}

// Forty sections of twenty keys: headers repeated in other letter cases, keys given again
// in other cases, a continuation run beside a key of its base name, and one before other
// keys.
std::string LargeText() {
    std::string text;
    for (int pass = 0; pass < 2; ++pass) {
        for (int section = 0; section < 40; ++section) {
            text += (pass == 0 ? "[Sec " : "[ SEC ") + std::to_string(section) + " ]\n";
            for (int key = 0; key < 20; ++key) {
                text += (pass == 0 ? "Key " : "KEY ") + std::to_string(key) + " = v" + std::to_string(pass) + "\n";
            }
        }
    }
    text += "[Sec 7]\nLong = first\nLong Line1 = a\nLong Line2 = b\nlong line1 = c\n";
    // A run joined in the middle of a section moves the keys after it.
    text += "[Run]\nA Line1 = x\nA Line2 = y\nA Line3 = z\n";
    for (int key = 0; key < 12; ++key) text += "Key " + std::to_string(key) + " = r\n";
    return text;
}

std::vector<std::string> WantedNames(const std::string& base, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        for (const std::string& name : {base + " " + number, Folded(base) + " " + number, "  " + base + " " + number + "\t",
                                        base + "  " + number}) {
            names.push_back(name);
        }
    }
    names.push_back(base + " 999");
    names.push_back("Run");
    names.push_back("A");
    names.push_back("Long");
    names.push_back("long line1");
    names.push_back("");
    return names;
}

// Every lookup of the wanted names under `exact`, against the scan.
void ExpectLookupsAsScans(tIniDocument* document, bool exact) {
    document->exactNames = exact;
    const std::vector<std::string> sections = WantedNames("Sec", 41);
    const std::vector<std::string> keys = WantedNames("Key", 21);
    for (const std::string& sectionName : sections) {
        tIniSection* section = IniFindSection(document, sectionName.c_str());
        ASSERT_EQ(section, FirstMatch<tIniSection>(document->sections, sectionName, exact))
            << "section \"" << sectionName << "\"";
        if (section == nullptr) continue;
        for (const std::string& keyName : keys) {
            ASSERT_EQ(IniFindEntry(section, exact, keyName.c_str()),
                      FirstMatch<tIniEntry>(section->entries, keyName, exact))
                << "section \"" << sectionName << "\", key \"" << keyName << "\"";
        }
    }
}

TEST(IniIndex, LookupsAnswerAsAScanUnderEitherCaseRule) {
    const std::string text = LargeText();
    for (const bool parsedExact : {false, true}) {
        SCOPED_TRACE(parsedExact ? "parsed with exact names" : "parsed with folded names");
        Document document = NewDocument(parsedExact);
        ASSERT_EQ(IniParseMemory(document.get(), text.data(), text.size()), kIniResultOk);
        // Exact names keep the second pass's headers and keys apart; folded ones merge them.
        EXPECT_EQ(Items<tIniSection>(document->sections).size(), parsedExact ? 81u : 41u);
        // A rule other than the one the document was parsed under is answered too.
        ExpectLookupsAsScans(document.get(), parsedExact);
        ExpectLookupsAsScans(document.get(), !parsedExact);
    }
}

TEST(IniIndex, JoinedKeysKeepTheEarlierOfTwoEqualNames) {
    const std::string text = LargeText();
    Document document = NewDocument();
    ASSERT_EQ(IniParseMemory(document.get(), text.data(), text.size()), kIniResultOk);
    const char* value = nullptr;
    ASSERT_EQ(IniGetString(document.get(), "sec 7", "long", &value), 1);
    EXPECT_STREQ(value, "first");
    // "long line1" replaced the value of "Long Line1", and the run "Long Line1", "Long Line2"
    // became a second "Long".
    tIniSection* section = IniFindSection(document.get(), "Sec 7");
    ASSERT_NE(section, nullptr);
    std::vector<std::string> longKeys;
    for (const tIniEntry* entry : Items<tIniEntry>(section->entries)) {
        if (Folded(entry->name).rfind("LONG", 0) == 0) longKeys.push_back(std::string(entry->name) + "=" + entry->value);
    }
    EXPECT_EQ(longKeys, (std::vector<std::string>{"Long=first", "Long=cb"}));
}

// Every allocation of a parse that builds indexes, in turn, refused: the parse or the
// read reports -12, and whatever the document then holds is found as a scan finds it.
TEST(IniIndex, EveryAllocationFailureLeavesListsAndIndexAgreeing) {
    std::string text;
    for (int section = 0; section < 10; ++section) {
        text += "[Sec " + std::to_string(section) + "]\n";
        for (int key = 0; key < (section == 3 ? 12 : 2); ++key) text += "Key " + std::to_string(key) + "=x\n";
    }
    text += "[sec 3]\nKey 1=y\nLong Line1=a\nLong Line2=b\n";
    bool reachedTheEnd = false;
    for (uint64_t failAt = 1; !reachedTheEnd; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        KvFailAllocationAt(failAt);
        tIniDocument* document = IniCreateDocument();
        if (document != nullptr) {
            const int result = IniParseMemory(document, text.data(), text.size());
            const char* value = nullptr;
            const int read = IniGetString(document, "SEC 3", "long", &value);
            reachedTheEnd = KvAllocationsSinceArm() < failAt;
            KvFailAllocationAt(0);
            if (reachedTheEnd) {
                EXPECT_EQ(result, kIniResultOk);
                EXPECT_EQ(read, 1);
                EXPECT_STREQ(value, "ab");
            } else {
                EXPECT_TRUE(result == kIniResultOutOfMemory || read == kIniResultOutOfMemory);
            }
            ExpectLookupsAsScans(document, false);
            IniFreeDocument(document);
        }
        KvFailAllocationAt(0);
        ASSERT_LT(failAt, 2000u);
    }
}

}  // namespace
