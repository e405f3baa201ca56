// The shared reader of the command line: the words gathered into an operand
// and a switch text, and the switch text walked against a table, over every
// kind of row and every rule a tool can ask for.
#include "args/args.h"
#include "args/helpword.h"

#include "printed.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Words as the start-up hands them: word 0 a placeholder, each writable.
struct Words {
    explicit Words(std::vector<std::string> typed) : text(std::move(typed))
    {
        text.insert(text.begin(), "");
        for (auto &w : text) argv.push_back(&w[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
    std::vector<std::string> text;
    std::vector<char *> argv;
};

TEST(ArgGather, OperandAndSwitchText)
{
    struct {
        std::vector<std::string> words;
        int rules;
        int rc;
        const char *operand, *switches, *printed;
    } cases[] = {
        {{}, 0, 0, "", "", ""},
        {{"*.BAK"}, 0, 0, "*.BAK", "", ""},
        {{"*.bak/s/an"}, 0, 0, "*.bak", "/s/an", ""},
        {{"*.BAK", "/S", "x", "/AN"}, 0, 0, "*.BAK", "/S/AN", ""},  // x is no switch
        {{"/T", "*.BAK"}, 0, 0, "", "/T", ""},
        {{"x", "/" + std::string(10, 'T')}, 0, 1, "x", "",
         "Too many switches (/TTTTTTTTTT)\r\n"},
        {{std::string(9, 'A') + "/T"}, 0, 1, "", "/T", "Long (AAAAAAAAA)\r\n"},
        // The operand as typed: checked first, and shown with its switches.
        {{std::string(9, 'A') + "/T"}, ARG_OPERAND_AS_TYPED, 1, "", "",
         "Long (AAAAAAAAA/T)\r\n"},
        {{"ABCDEFGH/T"}, ARG_OPERAND_AS_TYPED, 0, "ABCDEFGH", "/T", ""},
        // A "/" past the searched stretch stays in the operand.
        {{std::string(100, 'A') + "/T"}, 0, 1, "", "", ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.words.empty() ? "(none)" : k.words[0]);
        Words w(k.words);
        char operand[9], switches[10];
        const ArgWords spec = {operand, 8, "Long (%s)\n", switches, 9, k.rules};
        int rc = -1;
        std::string out = printed_by([&] { rc = arg_gather(w.argc(), w.argv.data(), &spec); });
        EXPECT_EQ(rc, k.rc);
        if (k.rc == 0) {
            EXPECT_EQ(std::string(operand), k.operand);
            EXPECT_EQ(std::string(switches), k.switches);
        }
        if (k.words.size() == 1 && k.words[0].size() > 100)
            EXPECT_EQ(out.rfind("Long (AAAA", 0), 0u) << out;
        else
            EXPECT_EQ(out, k.printed);
    }
}

struct Options {
    int16_t a, by, walk, sh, name_set;
    char name[ARG_NAME_MAX_LEN + 1];
};

#define AT(field) (int16_t) offsetof(Options, field)

const ArgRow rows[] = {
    {"A", ARG_FLAG, AT(a), 0, nullptr, nullptr},
    {"BY", ARG_FLAG, AT(by), 0, nullptr, nullptr},
    {"F", ARG_NAME, AT(name_set), AT(name), "No colon\n", "Too long (%s)\n"},
    {"D", ARG_VALUE | ARG_FROM_LETTER | ARG_DATE_SLASHES, 0, 0, nullptr, nullptr},
    {"SZ:", ARG_VALUE, 0, 0, nullptr, nullptr},
    {"SH", ARG_FLAG, AT(sh), 0, nullptr, nullptr},
    {"S", ARG_FLAG, AT(walk), 0, nullptr, nullptr},
    {"I?", ARG_VALUE, 0, 0, nullptr, nullptr},
    {"H", ARG_HAND, 0, 0, nullptr, nullptr},
};

// Reads the whole text: what was handed back ("D:12-25-87;"), how it
// ended, the flags as letters and the name.
std::string read_all(std::string text, int rules, std::string *printed)
{
    Options opt = {};
    std::string trail;
    *printed = printed_by([&] {
        ArgReader r;
        arg_start(&r, &text[0], rows, sizeof rows / sizeof rows[0], rules, &opt);
        for (;;) {
            int got = arg_next_value(&r);
            if (got == ARG_END) {
                trail += "end";
                break;
            }
            if (got == ARG_REFUSED) {
                trail += "refused";
                break;
            }
            trail += std::string(r.row->letters) + "=" + r.value + ";";
        }
    });
    std::string flags;
    if (opt.a) flags += 'a';
    if (opt.by) flags += 'b';
    if (opt.walk) flags += 'w';
    if (opt.sh) flags += 'h';
    if (opt.name_set) flags += std::string("n:") + opt.name;
    return trail + " " + flags;
}

TEST(ArgNext, RowsKindsAndRules)
{
    const std::string long_name(30, 'x'), long_value(85, '1');
    struct {
        std::string text;
        int rules;
        std::string result, printed;
    } cases[] = {
        {"", 0, "end ", ""},
        {"/A", 0, "end a", ""},
        {"/a/by", 0, "end ab", ""},
        // Switches cannot run together; what is out of place is shown from
        // where it stands to the end.
        {"/AX", 0, "refused a", "(X) is not a valid switch parameter.\r\n"},
        {"/X/A", 0, "refused ", "(X/A) is not a valid switch parameter.\r\n"},
        {"A", 0, "refused ", "(A) is not a valid switch parameter.\r\n"},
        {"/", 0, "refused ", "() is not a valid switch parameter.\r\n"},
        {"/B/A", 0, "refused ", "(B/A) is not a valid switch parameter.\r\n"},
        // The longer row first; the shorter one takes what is left.
        {"/SH/S", 0, "end wh", ""},
        {"/SZ", 0, "refused w", "(Z) is not a valid switch parameter.\r\n"},
        {"/SZ:)10/A", 0, "SZ:=)10;end a", ""},
        // Names.
        {"/F", 0, "refused ", "No colon\r\n"},
        {"/FX", 0, "refused ", "No colon\r\n"},
        {"/F:", 0, "end n:", ""},
        {"/F:/A", ARG_NAME_REQUIRED, "refused ", "No colon\r\n"},
        {"/f:read.me/A", 0, "end an:READ.ME", ""},
        {"/F:" + long_name, 0, "refused ", "Too long (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx)\r\n"},
        {"/F:" + long_name, ARG_SHOW_FITTING, "refused ",
         "Too long (xxxxxxxxxxxxxxxxxxxxxxxxxxxxx)\r\n"},
        // Values: from the letter or after the row's letters, slashes in a
        // date read as dashes up to the first "/" no digit follows.
        {"/D:12/25/87/A", 0, "D=D:12-25-87;end a", ""},
        {"/D12/25", 0, "D=D12;refused ", "(25) is not a valid switch parameter.\r\n"},
        {"/D:" + long_value, 0, "refused ",
         "Switch value too long (D:" + std::string(77, '1') + ")\r\n"},
        {"/I:10:30", 0, "I?=10:30;end ", ""},
        {"/IX7:15/A", 0, "I?=7:15;end a", ""},
        {"/I", 0, "I?=;end ", ""},
        // Handed back at once; reading goes on after the letter.
        {"/H/A", 0, "H=;end a", ""},
        // Blanks count for nothing only where the tool says so.
        {" /A /BY ", ARG_SKIP_BLANKS, "end ab", ""},
        {"/A /BY", 0, "refused a", "( /BY) is not a valid switch parameter.\r\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        std::string printed;
        EXPECT_EQ(read_all(k.text, k.rules, &printed), k.result);
        EXPECT_EQ(printed, k.printed);
    }
}

TEST(HelpWord, AskedAnywhereTheSwitchesStand)
{
    struct {
        std::vector<std::string> words;
        int asks;
    } cases[] = {
        {{}, ASKS_RUN},
        {{"--help"}, ASKS_HELP},
        {{"--version", "/?"}, ASKS_VERSION},
        {{"x", "--help"}, ASKS_RUN},
        {{"*.*/T/?"}, ASKS_HELP},
        {{"?/x"}, ASKS_RUN},
        {{"x", "y/?"}, ASKS_RUN},  // a later word that is no switch
        {{"x", "/T", "/?"}, ASKS_HELP},
        // Past the stretch a tool searches for its switches, help still is.
        {{std::string(120, 'A') + "/?"}, ASKS_HELP},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.words.empty() ? "(none)" : k.words[0]);
        Words w(k.words);
        EXPECT_EQ(help_word(w.argc(), w.argv.data()), k.asks);
    }
}

}  // namespace
