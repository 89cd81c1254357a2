// A program typed into SAM BASIC (ROM 3.0, in the emulator) and saved with
// SAVE, and what the Sam's LIST showed for it.
#pragma once

#include <string>

inline std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

inline const std::string kSavedBySam = from_hex(
    "000a0f00b768656c6c6f2022776f726c64220d00142a00c06e3d310e00000100"
    "008e31300e00000a00003abb6e3b2220223b6e2a312e350e81400000003ac16e"
    "0d001e1c00d86e3e350e00000500008dbb22626967223adabb22736d616c6c22"
    "0d002817009c61243dff7036350e00004100002bff71ff3b2bff4b0d00320d00"
    "d8618db431300e00000a00000d003c1c00ca783abbff53310e00000100002c78"
    "20ff7a330e00000300003acb0d00460b00d76e3d310e00000100000d00500700"
    "bb226f6e65220d005a0200d90d00640900bb226f74686572220d006e0200db0d"
    "00786a00a1330e00000300003ab9316531300ea21502f9002c302e3030310e77"
    "03126e982c36353533350e0000ffff002c36353533360e91000000002c332e31"
    "343135390e82490fcf812c3130303030300e91435000002c302e310e7d4ccccc"
    "cd2cff433130310e00000500000d00822100d861ff816220ff8063ff826420ff"
    "7f65ff83668db531300e00000a00003ad3780d008c17009c71203d20370e0000"
    "070000203abb2020713b2020710dff");

inline const char kSamList[] =
    "   10 REM hello \"world\"\n"
    "   20 FOR n=1 TO 10: PRINT n;\" \";n*1.5: NEXT n\n"
    "   30 IF n>5 THEN PRINT \"big\": ELSE PRINT \"small\"\n"
    "   40 LET a$=CHR$ 65+STR$ PI+INKEY$\n"
    "   50 IF a THEN GO TO 10\n"
    "   60 DEF PROC x: PRINT SIN 1,x MOD 3: END PROC\n"
    "   70 IF n=1\n"
    "   80 PRINT \"one\"\n"
    "   90 ELSE\n"
    "  100 PRINT \"other\"\n"
    "  110 END IF\n"
    "  120 PEN 3: DATA 1e10,0.001,65535,65536,3.14159,100000,0.1,BIN 101\n"
    "  130 IF a<>b AND c<=d OR e>=f THEN GO SUB 10: LOOP IF x\n"
    "  140 LET q = 7 : PRINT   q;  q\n";

// Typed as 10 REM ab and 20 LET x=1, then POKEd: the REM's two letters
// made the colour code INK 3, the hidden value of the 1 made 1000.
inline const std::string kPokedBySam = from_hex("000a0400b710030d00140b009c783d310e0000e803000dff");
inline const char kPokedList[] =
    "   10 REM \\x10\\x03\n"
    "   20 LET x=1\\x0E\\x00\\x00\\xE8\\x03\\x00\n";
