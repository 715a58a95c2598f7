// PCF parameter files: lines of a name, ":=" and a value.
//
// The reader is a table-driven state machine that reads characters through
// a replaceable hook.  Its state is process-wide: one PCF file is read at a
// time, never inside a parallel region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/settings/param_list.h"

// Settings read from standard input are held in memory whole before they
// are scanned, and standard input may be a device that never ends: at most
// this many bytes are taken.
inline constexpr std::size_t kPcfStdinMaxBytes = std::size_t{16} << 20;

// Reads one character like std::fgetc (EOF at the end).  Tests may replace
// it to feed the scanner from memory; the default is std::fgetc.
using PcfReadCharFn = int (*)(FILE* file);
extern PcfReadCharFn pcfReadCharHook;

// Opens a PCF file for reading: "| stdin" (exactly) gives standard input; a
// leading "~" is replaced by the value of HOME (unchanged when HOME is
// unset); other names are opened in binary read mode.  Null when the file
// cannot be opened.  Close with pcfCloseFile.
FILE* pcfOpenFile(const char* path);

// Closes a file from pcfOpenFile; standard input stays open.  Null is
// ignored.
void pcfCloseFile(FILE* file);

// The scanner behind pcfReadPair: reads the next pair into pair (after
// freeing its previous strings).  1 when a name and a value were collected,
// else 0, and then it frees what it collected.
int pcfScanPair(FILE* file, PcfPair* pair);

// Where a reader stands in a file: the number of the line (1 for the
// first) and whether the last character read was a carriage return (a line
// feed after it ends no second line).
struct PcfLineCount {
  uint32_t line = 1;
  bool afterReturn = false;
};

// pcfScanPair that counts lines: count carries over from pair to pair of
// one file (start each file with a fresh one); *pairLine (may be null)
// receives the line of the pair's name, 0 when no name was started.  A
// carriage return, a line feed or the pair of both ends a line.
int pcfScanPairCounted(FILE* file, PcfPair* pair, PcfLineCount* count, uint32_t* pairLine);

// Where a pair that a reading took came from, for messages about it.
struct PcfPairLine {
  std::string name;
  std::string value;
  std::string file;  // the path as given to the reader ("| stdin" for standard input)
  uint32_t line;     // the line of the pair's name, 1 for the first
  uint16_t origin;   // the origin the pair was read with
};

// Reads the next pair: 1 when a pair with a non-empty name and value was
// read into pair, 0 at the end of the file, for a null file, or for a line
// that gave no complete pair.  The pair's previous strings are freed first.
int pcfReadPair(FILE* file, PcfPair* pair);

// Reads every pair of the file path into list with the given origin and
// returns the new head; a later pair of a name replaces an earlier one.
// places (may be null) gets the place of every pair taken, in file order.  A
// UTF-8 byte-order mark before the first line is skipped.  "| stdin" reads
// standard input as pcfReadStdin does (refused input reads nothing).
// Reading stops at the end of the file or at the first line that gives no
// complete pair (the pairs before it are kept).  A file that cannot be
// opened leaves the list unchanged.
ParamList pcfReadFile(ParamList list, const char* path, int origin,
                      std::vector<PcfPairLine>* places = nullptr);

// Reads the pairs of standard input into *list as pcfReadFile reads a file.
// Standard input is read to its end first, in memory: 1, or 0 when it holds
// more than kPcfStdinMaxBytes bytes or a NUL byte (it is not text); reading
// stops there, at once for a NUL byte, and *list is left unchanged.
// places (may be null) as for pcfReadFile.
int pcfReadStdin(ParamList* list, int origin, std::vector<PcfPairLine>* places = nullptr);
