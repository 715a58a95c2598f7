// STL files, ASCII or binary (either byte order), read into a TriList of Tri in
// file order.  Only the vertices are kept; normals and attributes are dropped.
//
// Form.  A file is binary when its size is 84 + 50 x count for the facet
// count of its header read in either byte order, or larger (trailing bytes
// are tolerated).  A binary file whose size is 84 + 50 x n, n whole records,
// gives those n records even where a count that fits the size says fewer
// (writers that stream leave the count 0): warning 358 names both counts,
// and the records decide the byte order as below.  Otherwise it is ASCII
// when, after an optional UTF-8 byte-order mark and blanks or line ends, it
// begins with the word "solid" (any case) and holds the word "facet" (any
// case) anywhere.  Every other file is read as binary and refused, since its
// size fits no count.
//
// Byte order of a binary file: the order whose header count gives the file
// size exactly; else the only one whose count fits the size; where both
// fit, the order under which every record's vertices are plausible (finite,
// and zero or between kStlPlausibleMin and kStlPlausibleMax in size),
// little-endian first.
//
// Nothing read wrongly is returned as a model: every reader returns a list
// that the caller frees with listPt3Free, or null with a numbered message
// (level 9, the value naming the file) for:
//   - a file that is not a regular file (message 337, base/files/input_files.h);
//   - a binary file shorter than its header count says (333, with both
//     sizes), or shorter than the 84-byte header;
//   - a damaged file (334, with the line of an ASCII file or the record of a
//     binary one): a vertex that is not a finite number, a vertex line
//     without three numbers (so also a facet of fewer than three vertices),
//     a fourth vertex line, a file that ends inside a facet;
//   - a file without a triangle of non-zero area (336).
// Triangles of zero area are skipped, and their number is sent as message
// 335.  A file that cannot be opened and an allocation failure give null
// without a message.  The readers keep no state between calls and may run
// on any thread; their messages go through the process-wide sink.  The
// records of a large binary file are read and decoded by a team of threads,
// a piece of the file at a time, into the list one thread reading in order
// would give, with the same messages.
#ifndef TESSARO_MODEL_STL_FILE_H_
#define TESSARO_MODEL_STL_FILE_H_

#include <cstdint>

#include "geometry/lists/lists.h"

// Bytes before the first record of a binary file, and the record size.
inline constexpr int kStlBinaryHeaderSize = 84;
inline constexpr int kStlBinaryRecordSize = 50;
// Records of a binary file that one thread reads and decodes at a time.
inline constexpr int kStlPieceRecords = 1024;
// Records from which the pieces of a binary file are shared by a team, per
// thread: as many as a thread of a load's later steps gets
// (kLoadTrianglesPerThread), some 30 ns each.
inline constexpr long long kStlRecordsPerThread = 32 * kStlPieceRecords;
// Largest vertex coordinate of a plausible record, and the smallest one
// other than zero (the byte-order choice).
inline constexpr double kStlPlausibleMax = 1e9;
inline constexpr double kStlPlausibleMin = 1e-30;

// Messages of the STL readers (level 9).
inline constexpr int kStlMsgLevel = 9;
inline constexpr int kStlMsgTruncated = 333;
inline constexpr int kStlMsgDamaged = 334;
inline constexpr int kStlMsgDegenerate = 335;
inline constexpr int kStlMsgNoTriangle = 336;
// Warning: a binary header count that disagrees with a size of whole records.
inline constexpr int kStlMsgCountMismatch = 358;

// Reads either form (stlIsBinary decides).  Null for a null or empty name.
// The team that reads a binary file gives each thread at least
// recordsPerThread records (see parallelTeam).
TriList* stlReadFile(const char* name, long long recordsPerThread = kStlRecordsPerThread);

// 1 for binary, 0 for ASCII, by the rule at the top (a file of neither form
// is binary).  Sends nothing.
int stlIsBinary(const char* name);

// What the content says: 1 binary (a header count fits the size), 0 ASCII,
// -1 neither, also for a file that cannot be opened or is not a regular
// file.  Sends nothing.
int stlContentForm(const char* name);

// The byte-order and count choice of a binary file from its size and its
// first 84 bytes: true when a count fits the size, with *bigEndian the order
// whose count gives the size exactly, else the only one that fits; both
// fitting sets *bothFit (the records then decide).
bool stlBinaryCount(long long size, const unsigned char header[kStlBinaryHeaderSize],
                    uint32_t* count, bool* bigEndian, bool* bothFit);

// Binary form: the 84-byte header, then 50-byte records of normal, three
// vertices (f32) and a u16 attribute; the header's count of records is
// read, or every record of a file of whole records (warning 358).
TriList* stlReadBinary(const char* name);

// ASCII form: facets of "facet" (any case, with an ignored normal),
// "outer loop", three "vertex x y z" lines, "endloop" and "endfacet"; blank
// lines anywhere.  Outside a facet, a line "end" alone stops the reading and
// every other line ("solid", "endsolid", "end of part", comments) is passed
// over.  Inside one the lines count by their place and only the vertex lines
// are read: a word, not checked, and three numbers; the words of the loop
// and end lines are not checked either.  Numbers are read as strtod reads
// them in the C locale (hexadecimal floats included; an underflow gives 0).
// The closing "endsolid" and the line end of the last line may be missing.
TriList* stlReadAscii(const char* name);

#endif  // TESSARO_MODEL_STL_FILE_H_
