// The texts of the numbered messages, for the person who reads them.
//
// A numbered message leaves the library as its number and at most one value
// ("304,nosuch.bnd", base/messages/messages.h); the catalogue text at the call site
// is never sent.  This table holds, once for the whole system, what each
// number means: whether it is an error, a warning or a note, and its text
// with the place of the value.  The host program prints a message from it
// as "error 304: boundary file nosuch.bnd cannot be read".
//
// Header only: the host program uses it without the library's code.  A new
// message number gets its row here, in number order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The three kinds a message can be; msgKindName turns each into the word that starts a printed
// message.
enum class MsgKind { kError, kWarning, kNote };

// One row of kMsgTexts. Rows are found only by number: msgTextFind returns the first row with the
// number, so the order of the rows does not change any lookup, and a second row with the same
// number would never be seen.
struct MsgText {
  // The number the library sends; it is the key msgTextFind compares and is printed after the kind
  // word, as in "error 304".
  int number;
  // Chooses the word before the number. For 1102 it applies only when the message carries a value,
  // since kMsgBareTexts gives the form without a value a kind of its own.
  MsgKind kind;
  // The text; "%s" marks the place of the value.  A text without "%s" shows
  // a value other than "0" after a colon (most messages that carry no value
  // are sent with the value 0).
  const char* text;
  // The text of the message when it comes without a value; null when the
  // number always carries one, or when text has no "%s".
  const char* bare;
};

// Rows in number order: the messages of the profile finishing cycle and its
// readers, and those of the pocket cycle (1001 to 1522).  337 to 362 (but
// 340, 350 and 351), 367, 516, 770, 771 and 4310 are numbers of this
// system's own.
inline constexpr MsgText kMsgTexts[] = {
    {1, MsgKind::kError, "a required setting is missing: %s", "a required setting is missing"},
    {2, MsgKind::kError, "out of memory", nullptr},
    {303, MsgKind::kWarning, "no boundary given: the whole model is machined", nullptr},
    {304, MsgKind::kError, "boundary file %s cannot be read", "the boundary cannot be made"},
    {305, MsgKind::kError, "the optimisation list cannot be made", nullptr},
    {306, MsgKind::kError, "3D guide curve %s cannot be read", "the 3D guide curve is not given"},
    {307, MsgKind::kError, "the offset of the 3D guide curve cannot be made: %s",
     "the offset of the 3D guide curve cannot be made"},
    {309, MsgKind::kError, "the boundary cannot be made from the guide curves", nullptr},
    {310, MsgKind::kError, "the guide curve cannot be made: %s", "the guide curve cannot be made"},
    {311, MsgKind::kError, "out of memory for the points of a path", nullptr},
    {312, MsgKind::kError, "%s more kilobytes are needed", nullptr},
    {316, MsgKind::kError,
     "retract plane below the part where the tool moves, rapid moves would go through it: %s",
     nullptr},
    {317, MsgKind::kWarning, "the depth lies at or above the surface", nullptr},
    {318, MsgKind::kNote, "infeed levels: %s", nullptr},
    {319, MsgKind::kWarning,
     "collision risk: the retract plane lies below the top of the part (outside the machined "
     "region)",
     nullptr},
    {320, MsgKind::kError, "the guide curve cannot be put back to its first line", nullptr},
    {322, MsgKind::kError, "too many points in a path", nullptr},
    {323, MsgKind::kWarning, "the scallop-height stepover cannot be probed: minimum infeed used",
     nullptr},
    {325, MsgKind::kError, "no disk space left", nullptr},
    {327, MsgKind::kWarning, "a point of the guide curve cannot be found", nullptr},
    {330, MsgKind::kWarning, "the allowance is wrong", nullptr},
    {331, MsgKind::kWarning, "too little memory to preselect the surfaces: all are walked",
     nullptr},
    {332, MsgKind::kError, "file cannot be read: %s", "a file cannot be read"},
    {333, MsgKind::kError, "STL file shorter than its header says: %s", nullptr},
    {334, MsgKind::kError, "damaged STL file: %s", nullptr},
    {335, MsgKind::kWarning, "triangles without area skipped: %s", nullptr},
    {336, MsgKind::kError, "STL file without a triangle: %s", nullptr},
    {337, MsgKind::kError, "%s is not a regular file", nullptr},
    {338, MsgKind::kError, "%s", "the settings cannot be used"},
    {339, MsgKind::kError, "POF file %s cannot be written", nullptr},
    {340, MsgKind::kNote, "points are spread at random", nullptr},
    {341, MsgKind::kError, "tool radius %s is not greater than 0", nullptr},
    {342, MsgKind::kError, "%s is not a finite number", nullptr},
    {343, MsgKind::kError, "stepover %s is not greater than 0", nullptr},
    {344, MsgKind::kError, "the job asks for too much: %s", nullptr},
    {345, MsgKind::kError, "output lost: %s", nullptr},
    {346, MsgKind::kError, "coordinate that is not a finite number within 1e6 mm at %s", nullptr},
    {347, MsgKind::kError, "boundary of fewer than three distinct points at %s", nullptr},
    {348, MsgKind::kError, "boundary beside the model, nothing of the part lies in it: %s",
     nullptr},
    {349, MsgKind::kError, "the run's temporary directory cannot be made: %s", nullptr},
    {350, MsgKind::kError, "a constant 3D stepover needs the equidistant or the flow strategy",
     nullptr},
    {351, MsgKind::kError, "out of memory for the paths of the constant 3D stepover", nullptr},
    {352, MsgKind::kError, "POF file %s is being written by another run", nullptr},
    {353, MsgKind::kError, "macro file cannot be read: %s", nullptr},
    {354, MsgKind::kWarning, "unknown key, line ignored: %s", nullptr},
    {355, MsgKind::kWarning, "value is not entirely a number: %s", nullptr},
    {356, MsgKind::kWarning, "decimal comma, the digits after it are dropped: %s", nullptr},
    {357, MsgKind::kError, "value of the tool or the path is not a number: %s", nullptr},
    {358, MsgKind::kWarning, "STL facet count of the header does not fit the file size: %s",
     nullptr},
    {359, MsgKind::kError, "the line %s cannot be computed: nothing of its level is output",
     nullptr},
    {360, MsgKind::kWarning, "value outside the range of its key: %s", nullptr},
    {361, MsgKind::kError, "value outside the range of its key, job refused: %s", nullptr},
    {362, MsgKind::kError, "the lines of the guide curve cannot be made: %s", nullptr},
    {367, MsgKind::kNote, "profile offsets made: %s", nullptr},
    {502, MsgKind::kWarning, "the NC and tool coordinate systems cannot be set up", nullptr},
    {503, MsgKind::kWarning, "the NC and tool coordinate systems are not taken into account",
     nullptr},
    {504, MsgKind::kNote, "tool positions are output at the tool tip", nullptr},
    {505, MsgKind::kNote, "tool positions are output at the tool centre", nullptr},
    {506, MsgKind::kWarning, "no guide curve given: lines along X", nullptr},
    {507, MsgKind::kWarning, "second guide curve missing: lines along X", nullptr},
    {508, MsgKind::kWarning, "3D guide curve missing: constant infeed", nullptr},
    {509, MsgKind::kWarning, "a model file is not given or cannot be read", nullptr},
    {510, MsgKind::kWarning, "a scallop-height infeed needs a ball end mill", nullptr},
    {511, MsgKind::kWarning, "infeed by distance instead", nullptr},
    {512, MsgKind::kWarning, "tool radius %s too small for the scallop height", nullptr},
    {513, MsgKind::kWarning, "scallop height: minimum infeed corrected to %s", nullptr},
    {514, MsgKind::kWarning, "minimum computing step corrected to %s", nullptr},
    {515, MsgKind::kWarning, "maximum computing step corrected to %s", nullptr},
    {516, MsgKind::kWarning, "sample step (*STEP_MAX) not greater than 0: corrected to %s",
     nullptr},
    {600, MsgKind::kError, "wrong profile mode", nullptr},
    {601, MsgKind::kError, "the profile cannot be fitted into the boundary", nullptr},
    {620, MsgKind::kError, "the first normal line of the profile cannot be found", nullptr},
    {650, MsgKind::kError, "the first line between the guide curves cannot be found", nullptr},
    {651, MsgKind::kError, "both guide curves are degenerate", nullptr},
    {660, MsgKind::kNote, "making contact profile %s", nullptr},
    {661, MsgKind::kError, "contact profile %s cannot be computed", nullptr},
    {680, MsgKind::kError, "out of memory for the sync lines", nullptr},
    {681, MsgKind::kError, "sync file cannot be read: %s", "the sync file cannot be read"},
    {682, MsgKind::kError, "the sync lines cannot be attached to the guide curves", nullptr},
    {684, MsgKind::kError, "the sync points cannot be reached", nullptr},
    {685, MsgKind::kError, "a point cannot be added to the flow line", nullptr},
    {690, MsgKind::kWarning, "sync line %s does not fit its guide curves", nullptr},
    {691, MsgKind::kWarning, "number of sync lines restricted to %s", nullptr},
    {692, MsgKind::kError, "the sync lines of the guide curves are not in order", nullptr},
    {700, MsgKind::kWarning, "the boundary cannot be reduced for the contact point", nullptr},
    {702, MsgKind::kError, "the orientation of the boundary cannot be found", nullptr},
    {703, MsgKind::kError, "the boundary cannot be computed in contact mode", nullptr},
    {704, MsgKind::kError, "out of memory for the cut between boundary and guide curve", nullptr},
    {706, MsgKind::kError, "curve of the boundary file cannot be read, in block %s", nullptr},
    {750, MsgKind::kError, "out of memory", nullptr},
    {770, MsgKind::kError, "tool reference %s has no *TREF_ line", nullptr},
    {771, MsgKind::kNote, "tool reference %s applied", nullptr},
    {800, MsgKind::kWarning, "only one vertical step down is made", nullptr},
    {803, MsgKind::kError, "the slope boundaries cannot be made", nullptr},
    {804, MsgKind::kError, "out of memory for the path list", nullptr},
    {807, MsgKind::kError, "out of memory for the path list", nullptr},
    {811, MsgKind::kError, "the contact curves cannot be computed", nullptr},
    {820, MsgKind::kNote, "projecting the boundary, or making slope boundaries", nullptr},
    {821, MsgKind::kWarning, "stopped by the user", nullptr},
    {822, MsgKind::kNote, "boundary projected, or slope boundaries made", nullptr},
    {823, MsgKind::kNote, "a generated boundary is an island", nullptr},
    {824, MsgKind::kNote, "a generated boundary has islands", nullptr},
    {850, MsgKind::kError, "the pocket settings for pocket geometry %s cannot be written", nullptr},
    {851, MsgKind::kNote, "computing the pocket rings", nullptr},
    {852, MsgKind::kError, "the pocket rings cannot be computed", nullptr},
    {853, MsgKind::kNote, "pocket rings computed", nullptr},
    {854, MsgKind::kError, "the pocket rings give no guide curve", nullptr},
    {875, MsgKind::kNote, "making boundaries", nullptr},
    {876, MsgKind::kWarning, "stopped while the optimisation boundaries were made", nullptr},
    {877, MsgKind::kNote, "optimisation boundaries made", nullptr},
    {878, MsgKind::kNote, "no second pass needed inside a boundary", nullptr},
    {900, MsgKind::kError, "out of memory for the tool table", nullptr},
    {901, MsgKind::kError, "tool table %s: a number is expected", nullptr},
    {902, MsgKind::kError, "tool table %s: wrong separator, only \",\" and \"-\" are allowed",
     nullptr},
    {903, MsgKind::kError, "tool table %s: incorrect tool range", nullptr},
    {904, MsgKind::kError, "syntax error in tool table %s", nullptr},
    {905, MsgKind::kNote, "tool change to %s required", nullptr},
    {1001, MsgKind::kError, "pocket: a required parameter is missing", nullptr},
    {1002, MsgKind::kError, "pocket: the infeed is too small", nullptr},
    {1003, MsgKind::kError, "pocket: the dimensions cannot be computed", nullptr},
    {1004, MsgKind::kError, "pocket: the kFY value store cannot be made", nullptr},
    {1005, MsgKind::kError, "pocket: the source file of the geometry is not known (geoSource)",
     nullptr},
    {1006, MsgKind::kError, "pocket: the kFY file cannot be opened", nullptr},
    {1007, MsgKind::kError, "pocket: the kFY file is of the wrong type", nullptr},
    {1008, MsgKind::kError, "pocket: the vertical infeed is too small", nullptr},
    {1100, MsgKind::kWarning, "pocket: syntax error, defaults used", nullptr},
    {1101, MsgKind::kError, "pocket: wrong geometry handed over", nullptr},
    {1102, MsgKind::kError, "pocket: contour not closed", nullptr},
    {1103, MsgKind::kError, "pocket: out of memory", nullptr},
    {1104, MsgKind::kError, "pocket: function not available", nullptr},
    {1105, MsgKind::kError, "pocket: faulty contour", nullptr},
    {1106, MsgKind::kError, "pocket: internal error of the contour store", nullptr},
    {1107, MsgKind::kError, "pocket: error reading the geometry", nullptr},
    {1108, MsgKind::kError, "pocket: error writing the cycle output", nullptr},
    {1109, MsgKind::kError, "pocket: contour crosses itself", nullptr},
    {1114, MsgKind::kError, "pocket: inner pockets cross each other", nullptr},
    {1115, MsgKind::kError, "pocket: the outer pocket must be chosen first", nullptr},
    {1116, MsgKind::kError, "pocket: no closed polyline chosen", nullptr},
    {1126, MsgKind::kWarning, "allowance and tool radius below 0: corrected to 0", nullptr},
    {1191, MsgKind::kError, "pocket: pocket error", nullptr},
    {1301, MsgKind::kError, "unknown pocket error: %s", nullptr},
    {1450, MsgKind::kNote, "optimizing the order of the paths", nullptr},
    {1451, MsgKind::kNote, "order of the paths optimized", nullptr},
    {1500, MsgKind::kError, "pocket: more than 3000 elements", nullptr},
    {1501, MsgKind::kError, "pocket: more than 50 contours", nullptr},
    {1502, MsgKind::kError, "pocket: wrong infeed", nullptr},
    {1503, MsgKind::kError, "pocket: more than 350 intersections", nullptr},
    {1504, MsgKind::kWarning, "pocket: more than one drill hole needed", nullptr},
    {1505, MsgKind::kWarning, "pocket: the pocket contour cannot be followed all round", nullptr},
    {1506, MsgKind::kWarning, "pocket: the island contour cannot be followed all round", nullptr},
    {1507, MsgKind::kWarning, "pocket: tool too large, no path can be made", nullptr},
    {1508, MsgKind::kWarning, "pocket: island outside the pocket", nullptr},
    {1509, MsgKind::kError, "pocket: more than 300 distance points", nullptr},
    {1510, MsgKind::kWarning, "pocket: wrong depth: island without pocket", nullptr},
    {1511, MsgKind::kError, "pocket: internal error", nullptr},
    {1514, MsgKind::kWarning, "pocket: error writing the rest material information", nullptr},
    {1515, MsgKind::kWarning, "pocket: no rest material information made", nullptr},
    {1516, MsgKind::kWarning, "pocket: error reading the rest material information", nullptr},
    {1517, MsgKind::kWarning, "pocket: radius too large for rest machining", nullptr},
    {1518, MsgKind::kWarning, "pocket: a small rest machining area skipped", nullptr},
    {1520, MsgKind::kWarning, "pocket: additional moves needed to machine again", nullptr},
    {1521, MsgKind::kWarning, "pocket: tool corner radius too large for the whole stepover",
     nullptr},
    {1522, MsgKind::kError, "pocket: helix macro collides with the pocket contours", nullptr},
    {1701, MsgKind::kError, "POF file %s cannot be opened", nullptr},
    {1702, MsgKind::kError, "POF line with a wrong move skipped", nullptr},
    {3052, MsgKind::kNote, "%s of 100 done", nullptr},
    {4300, MsgKind::kWarning, "cross optimisation only for standard X or Y lines", nullptr},
    {4310, MsgKind::kError, "no driver for infeed kind %s", nullptr},
    {5000, MsgKind::kError, "engraving mode is no longer supported", nullptr},
    {5007, MsgKind::kNote, "boundaries generated: %s", nullptr},
    {5500, MsgKind::kNote, "extra tool lift: %s", nullptr},
    {5502, MsgKind::kError, "start point in collision", nullptr},
    {6000, MsgKind::kWarning, "no NC point buffer: paths are output without splines", nullptr},
    {6001, MsgKind::kWarning, "the NC point buffer cannot grow", nullptr},
    {6007, MsgKind::kWarning, "tool holder collision", nullptr},
    {6012, MsgKind::kError, "computation stopped", nullptr},
    {6023, MsgKind::kError, "no surfaces selected", nullptr},
    {6054, MsgKind::kError, "the offset of the holder outline cannot be computed", nullptr},
    {6055, MsgKind::kWarning, "body %s is not checked for collisions", nullptr},
    {6081, MsgKind::kNote, "computing the sync-line profiles", nullptr},
    {6082, MsgKind::kError, "a sync-line profile cannot be computed", nullptr},
    {6083, MsgKind::kNote, "sync-line profiles computed", nullptr},
};

// Numbers that two cycles share: the pocket cycle sends its messages always
// with a value ("1102,0"), the profile cycle this one without.  A message
// that comes without a value reads as the row here.
struct MsgBareText {
  // Matched before kMsgTexts is searched, and only for a message that came without a value.
  int number;
  // Kind of the form without a value; for 1102 it is a warning, while the row of 1102 in
  // kMsgTexts, used when a value comes, is an error.
  MsgKind kind;
  // Printed whole after "kind number: "; it holds no "%s" and nothing is put into it.
  const char* text;
};
// Example: msgTextFormat(1102, false, "") reads "warning 1102: the flow guide curves are not
// closed: ..." from this row, while msgTextFormat(1102, true, "0") reads "error 1102: pocket:
// contour not closed" from kMsgTexts, the "0" being dropped because that text has no "%s".
inline constexpr MsgBareText kMsgBareTexts[] = {
    {1102, MsgKind::kWarning,
     "the flow guide curves are not closed: *SPIRAL is switched off, the lines are not joined "
     "into a spiral"},
};

// Values that are codes: the message reads the word in the value's place
// (the body codes of message 6055 are those of model/collision/holder_meshes.h).
struct MsgValueWord {
  // The message number the word belongs to; the same value sent with another number is shown as it
  // came.
  int number;
  // Compared as whole text with the value of the message, so "2" matches while "02" or " 2" do not
  // and are shown unchanged.
  const char* value;
  // Goes in the place of "%s" instead of the value; each word repeats the code, so the number
  // stays visible in the message.
  const char* word;
};
// Example: message 6055 with value "2" reads "warning 6055: body 2 (the head) is not checked for
// collisions"; with "7", which has no row here, it reads "warning 6055: body 7 is not checked for
// collisions".
inline constexpr MsgValueWord kMsgValueWords[] = {
    {6055, "1", "1 (the holder)"},
    {6055, "2", "2 (the head)"},
    {6055, "3", "3 (the holder's check surfaces)"},
    {6055, "4", "4 (the head's check surfaces)"},
    {6055, "5", "5 (the model surfaces of the holder check)"},
};

// The row of number, or null.
inline const MsgText* msgTextFind(int number) {
  // A linear scan over every row; the first row whose number matches is returned, whatever its
  // place in the table.
  for (const MsgText& row : kMsgTexts) {
    if (row.number == number) return &row;
  }
  // Null for a number without a row; msgTextFormat then uses the word "message" and shows the
  // value as it came.
  return nullptr;
}

inline const char* msgKindName(MsgKind kind) {
  switch (kind) {
    case MsgKind::kError:
      return "error";
    case MsgKind::kWarning:
      return "warning";
    case MsgKind::kNote:
      return "note";
  }
  // Reached only for a value that none of the three enumerators has, such as one cast from an
  // integer; the neutral word keeps the output readable.
  return "message";
}

// A message as a person reads it: "error 304: boundary file nosuch.bnd
// cannot be read" for the number 304 and the value "nosuch.bnd"
// (hasValue false: the message came without one).  A number without a row
// reads "message 4711: VALUE".
inline std::string msgTextFormat(int number, bool hasValue, std::string_view value) {
  // Only a message without a value may take a row of kMsgBareTexts; with a value, even "0" or an
  // empty one, the lookup goes straight to kMsgTexts.
  if (!hasValue) {
    // A match here returns at once, so it takes precedence over the row in kMsgTexts and its bare
    // text.
    for (const MsgBareText& bare : kMsgBareTexts) {
      if (bare.number == number) {
        return std::string(msgKindName(bare.kind)) + " " + std::to_string(number) + ": " +
               bare.text;
      }
    }
  }
  const MsgText* row = msgTextFind(number);
  // The kind word is chosen before the branches below, so a number without a row still starts with
  // a word, "message".
  std::string out = row != nullptr ? msgKindName(row->kind) : "message";
  out += ' ';
  out += std::to_string(number);
  // For a number without a row the value is appended raw, with no "0" filtering: 4711 with "0"
  // gives "message 4711: 0", while without a value it gives only "message 4711".
  if (row == nullptr) {
    if (hasValue) {
      out += ": ";
      out += value;
    }
    return out;
  }
  out += ": ";
  // The view refers to the static text of the row, so taking substrings of it copies nothing until
  // they are appended.
  const std::string_view text = row->text;
  // Only the first "%s" is located and replaced; a text holding a second one would print it
  // literally.
  const std::size_t mark = text.find("%s");
  // A text without a place for the value: the value, if any, is appended after a further colon.
  if (mark == std::string_view::npos) {
    out += text;
    // Example: 2 with "0" reads "error 2: out of memory", with "12" reads "error 2: out of memory:
    // 12"; an empty value is dropped in the same way as "0".
    if (hasValue && !value.empty() && value != "0") {
      out += ": ";
      out += value;
    }
  } else if (hasValue && !value.empty()) {
    // Example: for 304 the mark is at 14, so "boundary file " is copied, then the value, then "
    // cannot be read" from mark + 2, which skips both marker characters.
    out += text.substr(0, mark);
    // Starts as the value itself: 3052 with "40" reads "note 3052: 40 of 100 done", and 338 with
    // "x" reads "error 338: x", its text being only the marker.
    std::string_view shown = value;
    for (const MsgValueWord& word : kMsgValueWords) {
      // There is no break, so a later matching row would override an earlier one; the table holds
      // at most one row for each pair of number and value.
      if (word.number == number && value == word.value) shown = word.word;
    }
    out += shown;
    out += text.substr(mark + 2);
  } else if (row->bare != nullptr) {
    out += row->bare;
  } else {
    out += text.substr(0, mark);
    out += "(no value)";
    out += text.substr(mark + 2);
  }
  return out;
}
