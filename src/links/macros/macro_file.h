// Macro files (macro kind 100): an approach or retract move described in a
// small text file of turtle commands that move and turn a local frame at
// the path end.
//
// File form: one command per line, NAME(arguments), read in pieces of at
// most kMacroFileLineMax characters (a longer line goes on as the next
// piece).  A line ends at its first carriage return or line feed, a "#"
// starts a comment, trailing spaces are dropped and empty lines skipped.
// NAME is the text before the first "(" without its spaces; the arguments
// run to the last ")" (or the end) and are up to three numbers separated by
// "," (missing ones are 0, further ones ignored; each is read from its start
// in the C locale, leading spaces skipped, as an optional sign, digits with
// an optional decimal point and an optional exponent, up to the first
// character that does not fit).  Commands (case-sensitive):
//   LINE(length)               a point length ahead along forward
//   ARC(radius, angle, dz)     chords turning forward toward side by angle
//                              (degrees), rising dz in all; the frame turns
//                              by angle about up afterwards
//   ROTX(a), ROTY(a), ROTZ(a)  turn the frame about forward, side, up
//   CC(...), PP(...)           accepted, no move
// Any other name, a line without "(", a value that does not begin with a
// number of that form ("inf", "nan", a word), a hexadecimal number, a
// number that is not finite or a NUL byte anywhere in the line is a damaged
// line.
//
// The local frame: forward = unit(path end - neighbour point), side =
// unit((0, 0, 1) x forward) (to the left of a level forward), up =
// unit(forward x side).
//
// Thread-safety: the commands read from each file are kept for the run
// behind one lock; the message of a damaged file goes through the message
// functions.
#pragma once

#include <string>

#include "geometry/primitives/vec.h"
#include "links/macros/macro_rec.h"
#include "links/params/link_params.h"

// Characters of one line piece.
inline constexpr int kMacroFileLineMax = 511;
// Most chords of one ARC command: a finer step would not end.
inline constexpr int kMacroFileArcChordsMax = 10000;
// Message of a macro file that cannot be used while a run builds a macro
// (the value is the file's name).
inline constexpr int kMacroFileMsgSyntax = 9999;

// The first damaged line of a macro file.
struct MacroFileFault {
  int line = 0;      // number of the line piece, from 1 (0: the file itself)
  std::string text;  // the piece as read (without its line end), or the reason
};

// Most commands of one macro file, and most points of one macro made from
// it: a finishing job's approach or retract never needs more, and a file
// beyond them would fill memory with its macros.
inline constexpr int kMacroFileCommandsMax = 1000000;
inline constexpr int kMacroFilePointsMax = 1000000;

// Checks every line of the macro file at path (regular files only).  True
// when it is whole; false with *fault set: the first damaged line (a NUL
// byte in a line damages it; it is shown as \0), the line of the first
// command beyond kMacroFileCommandsMax, or line 0 with the system's reason
// when the file cannot be read.
bool macroFileCheck(const char* path, MacroFileFault* fault);

// What the macros of a file come to at a step angle (radians).
struct MacroFileSize {
  double points;  // points of one macro, the path end included
  double length;  // its length at most: the sum of its lines, arcs and rises
  bool arcFault;  // an ARC has no step angle or would take more than
                  // kMacroFileArcChordsMax chords
};

// The size of the macros of the whole file at path; false when
// macroFileCheck refuses it.
bool macroFileSize(const char* path, double stepAngle, MacroFileSize* size);

// The macro of the file at path for a path end (point 0) leading away from
// neighbour: kind 100, type as given, shift length 0 along (0, 0, 1), end
// direction forward.  ARC steps by params->stepAngle.  Null, with no message, when
// the two points are closer than 0.00001, forward is vertical or the file
// cannot be opened; null after message kMacroFileMsgSyntax (the file's
// name) when a line is damaged or an ARC has no step angle or would take
// more than kMacroFileArcChordsMax chords; no part of a damaged file is used.
// Free with macroFree (macro_build.h).
//
// A file is read once per run: its commands are kept until
// macroFileCacheReset, and read again when the file has changed since
// (another size, time or inode).  Any thread.
MacroRec* macroReadFile(int type, const Vec3d& pathEnd, const Vec3d& neighbour,
                        const MacroParams* params, const char* path);

// Drops the commands kept of every file.  The cycle thread calls it at the
// start and the end of each run.
void macroFileCacheReset();
