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

// Two programs typed into the Sam (ROM 3.0, in the emulator) and saved:
// DEF FN and FN, procedures called by name (one defined, one not, one
// defined after a statement, which the editor does not find), labels,
// hex, BIN, .5, 1e3, spaces as typed. (The first also had 1e-45 in line
// 100, left out here: the Sam's own arithmetic leaves a stray byte in its
// zero.)
inline const char kTypedIntoSam1[] =
    "10 DEF FN f(x)=x*x\n"
    "20 PRINT FN f(3); FN g(1,\"ab\")\n"
    "25 DEF FN g(a,b$)=a+LEN b$\n"
    "30 DEF PROC pp a,b\n"
    "35 PRINT a+b\n"
    "40 END PROC\n"
    "50 pp 5,6: qq\n"
    "60 LABEL lb: PRINT &FF+BIN 101;.5;1e3; 0.5;1E3;&1c000\n"
    "70 GO TO lb\n"
    "80 PRINT MEM$ (1 TO 2);\"bb\" AND 1: LOAD \"x\" CODE : LOAD \"y\"\n"
    "90 print   a ;  b:print INSTR (\"ab\",\"b\");STRING$ (3,\"x\")\n"
    "100 PRINT 1.5e10;-3;65535;65536;-65535;123456789\n"
    "110 if a then print 1: else print 2\n"
    "120 IF a: PRINT 3: ELSE : PRINT 4: END IF\n"
    "130 LET x=1: GO SUB 10: ON ERROR STOP\n";
inline const std::string kStoredBySam1 = from_hex(
    "000a1000c86628780e3d782a780d293d782a780d00142d00bbff42660efefe80db9c28330e0000030000293b20ff4267"
    "0efefe80209d28310e00000100002c22616222290d00191c00c86728610e6224293d612c62240e3d612bff6b293d612b"
    "ff6b62240d001e0800ca707020612c620d00230500bb612b620d00280200cb0d0032230070700efdfd803a9d20350e00"
    "000500002c360e00000600003a2071710efdfdff18000d003c5000ea6c623abb2646460e0000ff00002bff433130310e"
    "00000500003b2e350e80000000003b3165330e0000e803003b20302e350e80000000003b3145330e0000e803003b2631"
    "633030300e91600000000d00460400b46c620d00503100bbff4d28310e00000100008e320e0000020000293b22626222"
    "20ff80310e00000100003a9522782220ff6c3a952279220d005a2800bb202061203b2020623abbff4a28226162222c22"
    "6222293bff5028330e00000300002c227822290d00644c00bb312e356531300ea25f8475803b2d330e00000300003b36"
    "353533350e0000ffff003b36353533360e91000000003b2d36353533350e0000ffff003b3132333435363738390e9b6b"
    "79a2a00d006e1600d8618dbb310e00000100003adabb320e00000200000d00781900d7613abb330e00000300003ad93a"
    "bb340e00000400003adb0d008218009c783d310e00000100003ab531300e00000a00003addb10dff");
inline const char kTypedIntoSam2[] =
    "10 DEF FN h(x)=x\n"
    "20 PRINT FN h(3);FN zz(1): rr 4: LET a=1\n"
    "30 PRINT: DEF PROC pp\n"
    "40 PRINT (127) DIV 16;\"bb\"AND 1\n"
    "50 pp: qq: rr\n"
    "60 DEF PROC rr x: END PROC\n"
    "70 IF a THEN pp: ELSE qq\n";
inline const std::string kStoredBySam2 = from_hex(
    "000a0e00c86828780e3d780dffff293d780d00144500bbff42680efefe80db9c28330e0000030000293bff427a7a0efe"
    "feffda9c28310e0000010000293a2072720efdfd80859d20340e00000400003a9c613d310e00000100000d001e0600bb"
    "3aca70700d00282600bb283132370e00007f00002920ff7b31360e00001000003b22626222ff80310e00000100000d00"
    "321d0070700efdfdff16003a2071710efdfdff16003a2072720efdfd80859d0d003c0800ca727220783acb0d00461600"
    "d8618d70700efdfdff16003ada71710efdfdff16000dff");
