// BASIC listing and tokenising: a program saved by SAM BASIC itself, lines
// of every token class, and odd or damaged bytes that must still list to
// text which tokenises back to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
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
      {"PRINTX", "5052494e54580efdfdff0d00"},           // a name, not PRINT X: a call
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
      {"IF x: IF y THEN CLS", "d7783ad8798d9f"},        // each IF by its own THEN
      {"IF x THEN CLS: ELSE STOP", "d8788d9f3adab1"},   // short ELSE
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
      {"10 PRINT \"\xc3\xa9\"", 1,
       "byte C3h is not a character a program holds as text: write it as \\xC3"},
      {"10 x=1e39", 1, "number too big: 1e39"},
      {"10 x=1e-64", 1, "the Sam's editor takes no exponent below -63: 1e-64"},
      {"10 x=1e-99999", 1, "the Sam's editor takes no exponent below -63: 1e-99999"},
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
      {"618e31", "   10 a\\x8E\\x31"},
      {"613c3e62", "   10 a\\x3C>b"},
      // Control codes and bytes above 7Eh in a string and a REM.
      {"bb2210024869227f", "   10 PRINT \"\\x10\\x02Hi\"\xC2\xA9"},
      {"b7c05c", "   10 REM \\xC0\\\\"},
      // Codes with no keyword, and FFh before a byte that is no function.
      {"f7ff49", "   10 \\xF7\\xFFI"},
      // An IF whose kind is not the one its line would give it.
      {"d7788db1", "   10 \\xD7x THEN STOP"},
      // A space stored before a statement keyword: typed with the one the
      // editor drops.
      {"3a20bb", "   10 :  PRINT"},
      // A name that calls no procedure, at the start of a statement.
      {"7a3a", "   10 z\\x3A"},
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

namespace {

TEST(BasicTest, TokenisesAsTheSamsEditorStoredTheSameTypedText) {
  EXPECT_EQ(tokenised(kTypedIntoSam1), kStoredBySam1);
  EXPECT_EQ(tokenised(kTypedIntoSam2), kStoredBySam2);
}

TEST(BasicTest, ListsAsTheSamsListShowsAndTokenisesBack) {
  // The Sam's LIST, on screen, but for line 40 of the second: the Sam
  // shows "bb" AND, which its editor would store with a space.
  const char kListed1[] =
      "   10 DEF FN f(x)=x*x\n"
      "   20 PRINT FN f(3); FN g(1,\"ab\")\n"
      "   25 DEF FN g(a,b$)=a+LEN b$\n"
      "   30 DEF PROC pp a,b\n"
      "   35 PRINT a+b\n"
      "   40 END PROC\n"
      "   50 pp 5,6: qq\n"
      "   60 LABEL lb: PRINT &FF+BIN 101;.5;1e3; 0.5;1E3;&1c000\n"
      "   70 GO TO lb\n"
      "   80 PRINT MEM$(1 TO 2);\"bb\" AND 1: LOAD \"x\" CODE : LOAD \"y\"\n"
      "   90 PRINT   a ;  b: PRINT INSTR(\"ab\",\"b\");STRING$(3,\"x\")\n"
      "  100 PRINT 1.5e10;-3;65535;65536;-65535;123456789\n"
      "  110 IF a THEN PRINT 1: ELSE PRINT 2\n"
      "  120 IF a: PRINT 3: ELSE : PRINT 4: END IF\n"
      "  130 LET x=1: GO SUB 10: ON ERROR STOP\n";
  const char kListed2[] =
      "   10 DEF FN h(x)=x\n"
      "   20 PRINT FN h(3);FN zz(1): rr 4: LET a=1\n"
      "   30 PRINT : DEF PROC pp\n"
      "   40 PRINT (127) DIV 16;\"bb\"AND 1\n"
      "   50 pp: qq: rr\n"
      "   60 DEF PROC rr x: END PROC\n"
      "   70 IF a THEN pp: ELSE qq\n";
  EXPECT_EQ(listed(kStoredBySam1), kListed1);
  EXPECT_EQ(listed(kStoredBySam2), kListed2);
  // As the Sam's LIST showed them: no space after a function of no
  // argument, nor before the bracket of those that take a list.
  const char kFunctions[] =
      "   10 LET a=PI: LET b=RND: PRINT INKEY$: PRINT a;PI;b,PI'PI\n"
      "   20 PRINT POINT(1,2);ATTR(1,2);SCREEN$(1,2);USR$ 5;FN f(1)\n";
  EXPECT_EQ(listed(tokenised("10 LET a=PI : LET b=RND : PRINT INKEY$ : PRINT a;PI;b,PI'PI\n"
                             "20 PRINT POINT (1,2);ATTR (1,2);SCREEN$ (1,2);USR$ 5;FN f(1)\n")),
            kFunctions);
  EXPECT_EQ(tokenised(kListed1), kStoredBySam1);
  EXPECT_EQ(tokenised(kListed2), kStoredBySam2);
  // A slot the Sam filled in as the program ran is kept as escapes.
  std::string ran = kStoredBySam1;
  ran[ran.find("\x0e=x*x")] = '\x0e';
  ran.replace(ran.find("\x0e=x*x") + 1, 5, std::string("\x00\x00\x03\x00\x00", 5));
  std::string text = listed(ran);
  EXPECT_NE(text.find("DEF FN f(x\\x0E\\x00\\x00\\x03\\x00\\x00)=x*x"), std::string::npos) << text;
  EXPECT_EQ(tokenised(text), ran);
}

TEST(BasicTest, TakesLinesAsTheSamsEditorDoes) {
  content::Tokenised result = content::tokenise_program(
      "30 STOP\n10 CLS\n20 PRINT 1\n30 RUN\n20\n40\n", Dialect::kSam);
  EXPECT_EQ(result.reason, "");
  std::string empty_40("\x00\x28\x01\x00\x0d", 5);
  EXPECT_EQ(result.program,
            line10("\x9f") + std::string("\x00\x1e\x02\x00\xb0\x0d", 6) + empty_40 + "\xff");
  ASSERT_EQ(result.notes.size(), 2u);
  EXPECT_EQ(result.notes[0], "text line 4: line 30 replaces the one of text line 1, as the "
                             "Sam's editor does");
  EXPECT_EQ(result.notes[1], "text line 5: line 20 alone deletes the line 20 of text line 3, as "
                             "the Sam's editor does");
}

TEST(BasicTest, TakesTextAsPeopleHaveIt) {
  const std::string kProgram = line10("\xb7\x7f 1990");
  // A byte-order mark, CR LF, CR alone, a tab, a UTF-8 copyright sign.
  EXPECT_EQ(tokenised("\xef\xbb\xbf" "10 REM \xc2\xa9 1990\r\n"), kProgram + "\xff");
  EXPECT_EQ(tokenised("10 PRINT\t\t1\r20 CLS\r"), tokenised("10 PRINT  1\n20 CLS\n"));
  EXPECT_EQ(listed(line10("\xb7\x7f") + "\xff"), "   10 REM \xc2\xa9\n");
  // The Sam's pound, block graphics and up arrow (written ^, read either way).
  const std::string kGlyphs = line10("\xbb\"\x60\x81\x8b\x8f\x80\"") + "\xff";
  EXPECT_EQ(listed(kGlyphs), "   10 PRINT \"\u00a3\u259d\u259b\u2588\\x80\"\n");
  EXPECT_EQ(tokenised(listed(kGlyphs)), kGlyphs);
  EXPECT_EQ(tokenised("10 PRINT 2\u21913"), tokenised("10 PRINT 2^3"));
  content::Tokenised refused = content::tokenise_program("10 CLS\n\n20 x=1e39\n", Dialect::kSam);
  EXPECT_EQ(refused.text_line, 3);
  EXPECT_EQ(refused.basic_line, 20);
}

TEST(BasicTest, LeavesControlCodesOutAsListDoesOrShowsThemAsEscapes) {
  // INK 3 in a string, AT 1,2 before a keyword, a cursor move in a REM.
  std::string program = line10("\xbb\"\x10\x03Hi\":\x16\x01\x02\xbb") +
                        std::string("\x00\x14\x04\x00\xb7\x08x\x0d", 8) + "\xff";
  auto list = [&](bool codes) {
    return content::list_program(reinterpret_cast<const uint8_t*>(program.data()),
                                 program.size(), Dialect::kSam, codes);
  };
  content::Listing shown = list(false);
  EXPECT_EQ(shown.text, "   10 PRINT \"Hi\":PRINT\n   20 REM x\n");
  EXPECT_EQ(shown.coded_lines, 2);
  content::Listing escaped = list(true);
  EXPECT_EQ(escaped.text, "   10 PRINT \"\\x10\\x03Hi\":\\x16\\x01\\x02PRINT\n   20 REM \\x08x\n");
  EXPECT_EQ(tokenised(escaped.text), program);
}

TEST(BasicTest, KeepsTheBytesAfterTheEndMarker) {
  std::string trailer;
  for (int i = 0; i < 40; ++i) trailer += static_cast<char>(i * 7);
  std::string program = line10("\x9f") + "\xff" + trailer;
  content::Listing listing = content::list_program(
      reinterpret_cast<const uint8_t*>(program.data()), program.size(), Dialect::kSam);
  EXPECT_EQ(listing.trailer_bytes, 40u);
  EXPECT_EQ(listing.text.substr(0, 22), "   10 CLS\n\\x00\\x07\\x0E");
  EXPECT_EQ(std::count(listing.text.begin(), listing.text.end(), '\n'), 3);
  EXPECT_EQ(tokenised(listing.text), program);
  content::Tokenised bad = content::tokenise_program("10 CLS\n\\x00 and text\n", Dialect::kSam);
  EXPECT_EQ(bad.text_line, 2);
}

}  // namespace

namespace {

TEST(BasicTest, FillsTheSlotsOfAProgramPastItsFirstPageAsTheSamDid) {
  // The Sam filled these in (ROM 3.0, in the emulator) when a line was
  // typed into the loaded program: the DEF PROC and DEF FN lie in page 2.
  std::string text = "5 REM y\n10 pp: PRINT FN f(2)\n";
  for (int line = 20; line < 200; ++line) {
    text += std::to_string(line) + " REM " + std::string(200, 'x') + "\n";
  }
  text += "1000 DEF PROC pp: END PROC\n1010 DEF FN f(x)=x*2\n";
  std::string program = tokenised(text);
  EXPECT_EQ(program.substr(11, 19), from_hex("70700efdfd82d5ad3abbff42660efefe82e5ad"));
}

}  // namespace
