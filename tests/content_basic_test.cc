// BASIC listing and tokenising: a program saved by SAM BASIC itself, lines
// of every token class, and odd or damaged bytes that must still list to
// text which tokenises back to the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "basic_fixture.h"
#include "content/basic.h"

using content::Dialect;

namespace {

std::string listed(const std::string& program, Dialect dialect = Dialect::kSam) {
  content::Listing listing = content::list_program(
      reinterpret_cast<const uint8_t*>(program.data()), program.size(), dialect);
  EXPECT_EQ(listing.damage, "");
  return listing.text;
}

std::string tokenised(const std::string& text, Dialect dialect = Dialect::kSam) {
  content::Tokenised result = content::tokenise_program(text, dialect);
  EXPECT_EQ(result.reason, "") << "text line " << result.text_line;
  return result.program;
}

// One line: number 10, the body, 0Dh.
std::string line10(const std::string& body) {
  size_t length = body.size() + 1;
  return std::string("\x00\x0a", 2) + static_cast<char>(length) + static_cast<char>(length >> 8) +
         body + "\x0d";
}

TEST(BasicTest, ListsAProgramSavedBySamAsItsListShowsIt) {
  EXPECT_EQ(listed(kSavedBySam), kSamList);
}

TEST(BasicTest, TokenisesTheSamsListingToTheBytesItSaved) {
  EXPECT_EQ(tokenised(kSamList), kSavedBySam);
}

TEST(BasicTest, ListsControlCodesAndAPokedValueAsEscapesAndReadsThemBack) {
  EXPECT_EQ(listed(kPokedBySam), kPokedList);
  EXPECT_EQ(tokenised(kPokedList), kPokedBySam);
}

TEST(BasicTest, TokenisesAsTheSamDoesWhatWasTypedIntoIt) {
  // The lines as typed: spaces before statement keywords and after every
  // keyword dropped, GOSUB and INK as the editor stores them, any case.
  const char kTyped[] =
      "10 REM hello \"world\"\n"
      "20 FOR n=1 TO 10: PRINT n;\" \";n*1.5: NEXT n\n"
      "30 IF n>5 THEN PRINT \"big\": ELSE PRINT \"small\"\n"
      "40 LET a$=CHR$ 65+STR$ PI+INKEY$\n"
      "50 IF a THEN GO TO 10\n"
      "60 DEF PROC x: PRINT SIN 1,x MOD 3: END PROC\n"
      "70 IF n=1\n"
      "80 PRINT \"one\"\n"
      "90 ELSE\n"
      "100 PRINT \"other\"\n"
      "110 END IF\n"
      "120 INK 3: DATA 1e10,0.001,65535,65536,3.14159,100000,0.1,BIN 101\n"
      "130 IF a<>b AND c<=d OR e>=f THEN GOSUB 10: LOOP IF x\n"
      "140 let q = 7 :print   q;  q\n";
  EXPECT_EQ(tokenised(kTyped), kSavedBySam);
}

struct LineCase {
  const char* text;  // after "10 "
  const char* body;  // the line's body in hex
};

TEST(BasicTest, TokenisesEachKindOfToken) {
  const LineCase kCases[] = {
      {"PRINT", "bb"},                                  // one byte
      {"print x", "bb78"},                              // any case
      {"PRINTX", "5052494e5458"},                       // a name, not PRINT X
      {"GOTO 5", "b4350e0000050000"},                   // two words, no space
      {"ON ERROR STOP", "ddb1"},                        // two words before ON
      {"ON x", "de78"},
      {"x=PEEK 5", "783dff61350e0000050000"},           // FFh and a byte
      {"x=a<>b", "783d61ff8162"},                       // an operator
      {"x= INKEY$", "783d20ff4b"},                      // a word and $
      {"x=2.5", "783d322e350e8220000000"},              // floating
      {"x=65536", "783d36353533360e9100000000"},        // just past the integers
      {"x=BIN 11", "783dff4331310e0000030000"},         // binary digits
      {"x=.5", "783d2e350e8000000000"},
      {"x=1E2", "783d3145320e0000640000"},              // an exponent, integral
      {"IF x THEN STOP", "d8788db1"},                   // short IF
      {"IF x: STOP", "d7783ab1"},                       // long IF
      {"IF x: IF y THEN z", "d7783ad8798d7a"},          // each IF by its own THEN
      {"IF x THEN y: ELSE z", "d8788d793ada7a"},        // short ELSE
      {"ELSE", "d9"},                                   // long ELSE
      {"REM PRINT \\x10\\x03\\\\", "b75052494e5420100320"},  // REM text as stored
      {"PRINT \"\\x80\\xFF\"", "bb2280ff22"},           // bytes in a string
      {"PRINT \"open", "bb226f70656e"},                 // a string left open
  };
  for (const LineCase& c : kCases) {
    std::string body = from_hex(c.body);
    if (std::string(c.text).find("\\\\") != std::string::npos) body.back() = '\\';
    EXPECT_EQ(tokenised(std::string("10 ") + c.text), line10(body) + "\xff") << c.text;
  }
}

TEST(BasicTest, RefusesALineThatDoesNotTokeniseWithItsLineAndReason) {
  struct Refusal {
    const char* text;
    int line;
    const char* reason;
  };
  const Refusal kRefusals[] = {
      {"10 PRINT\nPRINT 2\n", 2, "a line begins with its number"},
      {"\n\n65280 STOP\n", 3, "a line number is 65279 at most"},
      {"10 PRINT \"\\q\"", 1, "a backslash begins an escape: \\xHH (two hex digits) or \\\\"},
      {"10 PRINT \"\\x4\"", 1, "a backslash begins an escape: \\xHH (two hex digits) or \\\\"},
      {"10 PRINT \"\xc2\xa3\"", 1,
       "byte C2h is not a character a program holds as text: write it as \\xC2"},
      {"10 PRINT\tx", 1, "byte 09h is not a character a program holds as text: write it as \\x09"},
      {"10 x=1e39", 1, "number too big: 1e39"},
  };
  for (const Refusal& r : kRefusals) {
    content::Tokenised result = content::tokenise_program(r.text, Dialect::kSam);
    EXPECT_EQ(result.text_line, r.line) << r.text;
    EXPECT_EQ(result.reason, r.reason) << r.text;
  }
}

TEST(BasicTest, ListsOddBytesAsEscapesThatGiveThemBack) {
  struct Odd {
    const char* body;     // in hex
    const char* listing;  // the line as listed
  };
  const Odd kOdd[] = {
      // A hidden value that is not the number typed (a program's trick).
      {"783d310e0000e80300", "   10 x=1\\x0E\\x00\\x00\\xE8\\x03\\x00"},
      // A token straight after a name, and < > stored apart.
      {"618e31", "   10 a TO \\x31"},
      {"613c3e62", "   10 a\\x3C>b"},
      // Control codes and bytes above 7Eh in a string and a REM.
      {"bb2210024869227f", "   10 PRINT \"\\x10\\x02Hi\"\\x7F"},
      {"b7c05c", "   10 REM \\xC0\\\\"},
      // Codes with no keyword, and FFh before a byte that is no function.
      {"f7ff49", "   10 \\xF7\\xFFI"},
      // An IF whose kind is not the one its line would give it.
      {"d7788db1", "   10 \\xD7x THEN STOP"},
      // A space typed before a statement keyword, which the editor drops.
      {"3a20bb", "   10 :\\x20 PRINT"},
      // A number mark with no room for its value.
      {"31310e00", "   10 11\\x0E\\x00"},
  };
  for (const Odd& odd : kOdd) {
    std::string program = line10(from_hex(odd.body)) + "\xff";
    EXPECT_EQ(listed(program), std::string(odd.listing) + "\n") << odd.body;
    EXPECT_EQ(tokenised(listed(program)), program) << odd.body;
  }
}

TEST(BasicTest, EveryProgramOfRandomLinesListsToTextThatTokenisesBack) {
  std::mt19937 random(18);
  for (Dialect dialect : {Dialect::kSam, Dialect::kZx}) {
    for (int trial = 0; trial < 300; ++trial) {
      std::string program;
      for (int line = 0; line < 4; ++line) {
        std::string body;
        int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
          // Mostly text and tokens, with quotes, marks and spaces among them.
          const char kCommon[] = "\"\x0e  0123456789:abcAB<>=";
          body += random() % 2 ? kCommon[random() % (sizeof kCommon - 1)]
                               : static_cast<char>(random() % 256);
        }
        std::string one = line10(body);
        one[1] = static_cast<char>(line);
        program += one;
      }
      if (dialect == Dialect::kSam) program += "\xff";
      std::string text = listed(program, dialect);
      ASSERT_EQ(tokenised(text, dialect), program) << text;
    }
  }
}

TEST(BasicTest, ListsTheSpectrumsKeywords) {
  // 10 FOR n=1 TO 2: PRINT AT 0,0;"x": NEXT n, as a Spectrum stores it.
  std::string program =
      line10(from_hex("eb6e3d310e0000010000cc320e00000200003af5ac300e00000000002c300e0000000000"
                      "3b2278223af36e"));
  EXPECT_EQ(listed(program, Dialect::kZx),
            "   10 FOR n=1 TO 2: PRINT AT 0,0;\"x\": NEXT n\n");
  EXPECT_EQ(tokenised(listed(program, Dialect::kZx), Dialect::kZx), program);
  // Past 65279, where a SAM program would end: a Spectrum's ends by length.
  std::string high = std::string("\xff\xff\x02\x00\xfb\x0d", 6);
  EXPECT_EQ(listed(high, Dialect::kZx), "65535 CLS\n");
  EXPECT_EQ(tokenised("65535 CLS", Dialect::kZx), high);
  EXPECT_EQ(tokenised("10 open #4: CLOSE#4", Dialect::kZx),
            line10(from_hex("d3340e00000400003ad4340e0000040000")));
}

TEST(BasicTest, SaysWhereAProgramIsDamaged) {
  struct Damaged {
    std::string program;
    const char* listed;
    const char* damage;
  };
  const Damaged kDamaged[] = {
      {line10("\xbb") + std::string("\x00\x14\x09\x00\xbb", 5), "   10 PRINT\n",
       "line 20 runs past the end of the program"},
      {std::string("\x00\x0a\x02\x00\xbb\xbb", 6), "", "line 10 does not end where its length says"},
      {line10("\xbb") + std::string("\x00", 1), "   10 PRINT\n",
       "the program ends inside a line's number and length"},
  };
  for (const Damaged& d : kDamaged) {
    content::Listing listing = content::list_program(
        reinterpret_cast<const uint8_t*>(d.program.data()), d.program.size(), Dialect::kSam);
    EXPECT_EQ(listing.text, d.listed);
    EXPECT_EQ(listing.damage, d.damage);
  }
}

TEST(BasicTest, HiddenNumbersAsTheSamComputesThem) {
  struct Number {
    double value;
    const char* five;
  };
  const Number kNumbers[] = {
      {0, "0000000000"},         {65535, "0000ffff00"},        {-1, "00ffffff00"},
      {65536, "9100000000"},     {0.1, "7d4ccccccd"},          {3.14159, "82490fcf81"},
      {0.001, "7703126e98"},     {1e10, "a21502f900"},         {-2.5, "82a0000000"},
      {1e-50, "0000000000"},
  };
  for (const Number& n : kNumbers) {
    uint8_t five[5];
    ASSERT_TRUE(content::hidden_number(n.value, five));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(five), 5), from_hex(n.five)) << n.value;
  }
  uint8_t five[5];
  EXPECT_FALSE(content::hidden_number(1e39, five));
}

}  // namespace
