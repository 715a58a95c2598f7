/*
 * Reads kFY elements one at a time, from a FILE or from a NUL-terminated text, with a state
 * machine templated over the character source. run() calls one state method after another; each
 * reads characters and returns the next state, and the pieces it finds go into a PartialElement.
 * When an element is complete, handOver copies it into the caller's KfyElement with the memory
 * helpers. A method body read from a file that grows to kKfyBodyKeepMax characters is not kept;
 * only its start and end positions are recorded. A per-thread flag records whether the last read
 * failed, so a return of 0 can be told apart from a clean end of input.
 */
#include "formats/kfy/kfy_scanner.h"

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files/output_files.h"
#include "base/memory.h"

namespace {

// ---------------------------------------------------------------------------
// Character classes, indexed by unsigned char so that bytes above 127 can
// never index outside the tables; codes above 126 belong to no class.

struct CharClasses {
  // Characters allowed in element names and attribute keys.
  std::array<bool, 256> name{};
  // Characters allowed in value bodies and attribute values.
  std::array<bool, 256> value{};
  // Characters allowed in method bodies, besides blanks, tabs and line feeds.
  std::array<bool, 256> body{};
};

// Built at compile time, so the tables exist before any scan.
constexpr CharClasses makeClasses() {
  CharClasses k;
  for (int c = 35; c <= 38; ++c) k.name[c] = true;  // # $ % &
  k.name['-'] = true;
  for (int c = '0'; c <= '9'; ++c) k.name[c] = true;
  for (int c = 64; c <= 90; ++c) k.name[c] = true;  // @ A-Z
  k.name['_'] = true;
  for (int c = 'a'; c <= 'z'; ++c) k.name[c] = true;

  k.value[21] = true;
  for (int c = 33; c <= 90; ++c) k.value[c] = true;
  k.value['\\'] = true;
  k.value[94] = true;
  k.value[95] = true;
  for (int c = 97; c <= 126; ++c) k.value[c] = true;

  k.body['\t'] = true;
  for (int c = 32; c <= 39; ++c) k.body[c] = true;
  for (int c = 42; c <= 95; ++c) k.body[c] = true;
  for (int c = 97; c <= 126; ++c) k.body[c] = true;
  return k;
}

constexpr CharClasses kClasses = makeClasses();

// The c >= 0 test keeps EOF (-1) out of every class before the cast to unsigned char.
bool isName(int c) { return c >= 0 && kClasses.name[static_cast<unsigned char>(c)]; }
bool isValue(int c) { return c >= 0 && kClasses.value[static_cast<unsigned char>(c)]; }
bool isBody(int c) { return c >= 0 && kClasses.body[static_cast<unsigned char>(c)]; }
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLineEnd(int c) { return c == '\r' || c == '\n'; }
bool isBlankOrTab(int c) { return c == ' ' || c == '\t'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Character sources.

class FileSource {
 public:
  explicit FileSource(FILE* file) : file_(file) {}
  int get() { return std::getc(file_); }
  int64_t tell() const { return static_cast<int64_t>(ftello(file_)); }
  FILE* file() const { return file_; }

 private:
  FILE* file_;
};

// Reads a NUL-terminated text; NUL and the character 26 end it and are
// never consumed, so the cursor cannot run past the terminator.
class StringSource {
 public:
  explicit StringSource(const char* text) : p_(text) {}
  int get() {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == 0 || c == 26) return EOF;
    ++p_;
    return c;
  }
  // -1 means no position to seek back to, which makes methodBody keep long bodies in full.
  int64_t tell() const { return -1; }
  FILE* file() const { return nullptr; }
  const char* cursor() const { return p_; }

 private:
  const char* p_;
};

// ---------------------------------------------------------------------------
// The element state machine.

enum State : int {
  kError = 0,
  kStart = 1,
  kComment = 2,
  kValueName = 3,
  kAfterValueName = 4,
  kValueBody = 5,
  kObjectName = 6,
  kAfterObjectName = 7,
  kObjectText = 8,
  kAfterObjectText = 9,
  kAttributeList = 10,
  kKey = 11,
  kAfterKey = 12,
  kAttributeValue = 13,
  kMethodName = 14,
  kAfterMethodName = 15,
  kMethodText = 16,
  kAfterMethodText = 17,
  kMethodBody = 18,
  kLongBodyRest = 19,
  kDone = 20,
  // kEnd is negative, so it can never be a valid table state; run() returns it together with kDone
  // and kError.
  kEnd = -1,  // end of input before an element: no element, no error
};

struct Attribute {
  std::optional<std::string> key;
  std::optional<std::string> value;
};

// The element being read, in C++ form until it is handed over.
struct PartialElement {
  // For '{' and '}' elements, this holds the character code itself, and the element has no name.
  uint16_t kind = kKfyNone;
  std::optional<std::string> name;
  std::optional<std::string> text;
  std::vector<Attribute> attributes;
  bool longBody = false;
  // Stream position just after the opening '(' of a long method body; -1 when the body was kept as
  // text.
  int64_t bodyStart = -1;
  // Stream position just past the closing ')' of a long body, or at the end of input when
  // endClosesBody_ allows it.
  int64_t bodyEnd = -1;
};

// The log file is opened and closed for each traced method name, so nothing stays open between
// elements.
void appendTrace(const std::string& methodName) {
  FILE* trace = fileOpenLog(kKfyTraceFile);
  if (trace == nullptr) return;
  std::fprintf(trace, " methode = '%s'\n", methodName.c_str());
  std::fclose(trace);
}

template <class Source>
class ElementScanner {
 public:
  // keepLongBodies: keep method bodies of any length.  A text ends where
  // its caller decided, so the end of input may close a body there; a file
  // that ends inside a body was cut off.
  ElementScanner(Source& source, bool keepLongBodies, bool endClosesBody)
      : src_(source), keepLongBodies_(keepLongBodies), endClosesBody_(endClosesBody) {}

  // Runs the states from the start; returns the final state: kDone (an
  // element), kEnd (the input ended between elements) or kError.
  int run() {
    int state = kStart;
    for (;;) {
      switch (state) {
        case kError:
        case kEnd:
        case kDone:
          return state;
        case kStart:
          state = start();
          break;
        case kComment:
          state = comment();
          break;
        case kValueName:
        case kObjectName:
        case kMethodName:
          state = elementName(state);
          break;
        case kAfterValueName:
          // The comment return state is this same state, so after a comment the skipping resumes
          // where it stopped.
          state = skipThen(state, '(', kValueBody, 0, kError);
          break;
        case kValueBody:
          state = valueBody();
          break;
        case kAfterObjectName:
          state = skipThen(state, '(', kAttributeList, '[', kObjectText);
          break;
        case kObjectText:
          state = bracketText(kAfterObjectText);
          break;
        case kAfterObjectText:
          state = skipThen(state, '(', kAttributeList, 0, kError);
          break;
        case kAttributeList:
          state = attributeList();
          break;
        case kKey:
          state = key();
          break;
        case kAfterKey:
          state = skipThen(state, '[', kAttributeValue, 0, kError);
          break;
        case kAttributeValue:
          state = attributeValue();
          break;
        case kAfterMethodName:
          state = skipThen(state, '(', kMethodBody, '[', kMethodText);
          break;
        case kMethodText:
          state = bracketText(kAfterMethodText);
          break;
        case kAfterMethodText:
          state = skipThen(state, '(', kMethodBody, 0, kError);
          break;
        case kMethodBody:
          state = methodBody();
          break;
        case kLongBodyRest:
          state = longBodyRest();
          break;
        default:
          return kError;
      }
    }
  }

  PartialElement& element() { return el_; }

 private:
  // Skips white space between elements; any character other than a kind letter, a brace, ';' or
  // EOF is an error.
  int start() {
    for (;;) {
      c_ = src_.get();
      if (isSpace(c_)) continue;
      switch (c_) {
        case 'v':
          el_.kind = kKfyValue;
          return kValueName;
        case 'o':
          el_.kind = kKfyObject;
          return kObjectName;
        case 'm':
          el_.kind = kKfyMethod;
          return kMethodName;
        case '{':
        case '}':
          // A brace is a complete element by itself, so no further state runs.
          el_.kind = static_cast<uint16_t>(c_);
          return kDone;
        case ';':
          // A comment before the kind letter returns to kStart, which lets comment() treat EOF as
          // a clean end.
          commentReturn_ = kStart;
          return kComment;
        case EOF:
          return kEnd;
        default:
          return kError;
      }
    }
  }

  int comment() {
    for (;;) {
      c_ = src_.get();
      if (c_ == '\n') return commentReturn_;
      // A comment that runs to the end of the input ends the read cleanly
      // only between elements.
      if (c_ == EOF) return commentReturn_ == kStart ? kEnd : kError;
    }
  }

  // States 3, 6 and 14: the word after the kind letter.
  int elementName(int state) {
    tok_.clear();
    for (;;) {
      c_ = src_.get();
      // White space is skipped only before the first name character; after it, white space ends
      // the name.
      if (tok_.empty() && isSpace(c_)) continue;
      if (isName(c_)) {
        tok_.push_back(static_cast<char>(c_));
        continue;
      }
      if (tok_.empty()) return kError;
      el_.name = tok_;
      const bool spaceOrComment = isSpace(c_) || c_ == ';';
      if (state == kValueName) {
        if (c_ == '(') return kValueBody;
        if (isSpace(c_)) return kAfterValueName;
        if (c_ == ';') return noteComment(kAfterValueName);
        return kError;
      }
      if (state == kObjectName) {
        if (c_ == '(') return kAttributeList;
        if (c_ == '[') return kObjectText;
        if (isSpace(c_)) return kAfterObjectName;
        if (c_ == ';') return noteComment(kAfterObjectName);
        return kError;
      }
      // A method name is traced only when white space or a comment follows it, not when '[' or '('
      // follows directly.
      if (spaceOrComment) appendTrace(tok_);
      if (c_ == '[') return kMethodText;
      if (c_ == '(') return kMethodBody;
      if (isSpace(c_)) return kAfterMethodName;
      if (c_ == ';') return noteComment(kAfterMethodName);
      return kError;
    }
  }

  int noteComment(int returnState) {
    commentReturn_ = returnState;
    return kComment;
  }

  // The states that skip white space and comments and then expect one of at
  // most two characters (a zero character stands for none).
  int skipThen(int self, int c1, int next1, int c2, int next2) {
    for (;;) {
      c_ = src_.get();
      if (isSpace(c_)) continue;
      if (c_ == c1) return next1;
      if (c2 != 0 && c_ == c2) return next2;
      if (c_ == ';') return noteComment(self);
      return kError;
    }
  }

  // States 8 and 16: the bracketed text of an object or method; blanks and
  // tabs are dropped everywhere in it.
  int bracketText(int next) {
    tok_.clear();
    for (;;) {
      c_ = src_.get();
      if (isBlankOrTab(c_)) continue;
      if (isName(c_)) {
        tok_.push_back(static_cast<char>(c_));
        continue;
      }
      // A line end closes the text like ']' does; an empty text leaves el_.text unset instead of
      // empty.
      if (c_ == ']' || isLineEnd(c_)) {
        if (!tok_.empty()) el_.text = tok_;
        return next;
      }
      return kError;
    }
  }

  int valueBody() {
    tok_.clear();
    bool started = false;
    c_ = src_.get();
    for (;;) {
      if (!started) {
        // EOF before any content is always an error, even for text sources.
        if (c_ == EOF) return kError;
        // A ")" here is skipped: a value body cannot be empty.
        if (isSpace(c_) || c_ == ')') {
          c_ = src_.get();
          continue;
        }
      } else if (c_ == ')' || isLineEnd(c_)) {
        break;
      } else if (c_ == EOF) {
        // Only a text source may end a value at EOF; a file that ends here was cut off.
        if (!endClosesBody_) return kError;
        break;
      }
      // Set before the escape check, so an escaped character counts as content and is never
      // skipped as leading white space.
      started = true;
      if (c_ == '\\') {
        // The escape leaves in c_ the next character to handle.
        escape();
        continue;
      }
      if (isBlankOrTab(c_) || isValue(c_)) {
        tok_.push_back(static_cast<char>(c_));
      } else {
        return kError;
      }
      c_ = src_.get();
    }
    // Leading blanks and trailing blanks and tabs go.
    std::size_t first = 0;
    while (first < tok_.size() && tok_[first] == ' ') ++first;
    std::size_t last = tok_.size();
    while (last > first && (tok_[last - 1] == ' ' || tok_[last - 1] == '\t')) --last;
    // Example: "v x (  a b\t)" collects "a b\t" once the leading blanks are skipped, and the trim
    // gives "a b".
    el_.text = tok_.substr(first, last - first);
    return kDone;
  }

  // Called on a backslash inside a value body.  Appends what the escape
  // stands for and leaves the next unprocessed character in c_.
  void escape() {
    // A backslash at EOF leaves EOF in c_, which valueBody then handles as the end of the body.
    const int c2 = src_.get();
    if (c2 == EOF) {
      c_ = EOF;
      return;
    }
    if (c2 == '\\') {
      tok_.push_back('\\');
      c_ = src_.get();
      return;
    }
    // Up to three digits form a character code: "\065" stores the character with code 65, and the
    // character after the third digit is read fresh.
    if (isDigit(c2)) {
      int code = c2 - '0';
      int digits = 1;
      for (;;) {
        const int c3 = src_.get();
        if (isDigit(c3)) {
          code = code * 10 + (c3 - '0');
          if (++digits == 3) {
            tok_.push_back(static_cast<char>(code));
            c_ = src_.get();
            return;
          }
          continue;
        }
        // With fewer than three digits, the code is stored when a backslash, blank, line end, ')'
        // or non-VALUE character follows; that character stays in c_ for valueBody. "\7)" stores
        // code 7 and then ends the body.
        if (c3 == '\\' || isBlankOrTab(c3) || isLineEnd(c3) || c3 == ')' || !isValue(c3)) {
          tok_.push_back(static_cast<char>(code));
        }
        // Any other VALUE character drops the digits read so far.
        c_ = c3;
        return;
      }
    }
    // A non-VALUE character such as a line feed is stored literally, so "\" followed by a line
    // feed keeps the line feed instead of ending the body.
    if (!isValue(c2)) {
      tok_.push_back(static_cast<char>(c2));
      c_ = src_.get();
      return;
    }
    // A VALUE character right after the backslash: the backslash is
    // dropped and the character handled as usual.
    c_ = c2;
  }

  int attributeList() {
    for (;;) {
      c_ = src_.get();
      if (isSpace(c_)) continue;
      if (c_ == ')') return kDone;
      if (c_ == ';') return noteComment(kAttributeList);
      // Any other character starts a key; key() then checks it against the name class, with c_
      // still holding it.
      if (c_ == '(' || c_ == '[' || c_ == ']' || c_ == EOF) return kError;
      return kKey;  // c_ is the key's first character
    }
  }

  int key() {
    tok_.clear();
    for (;;) {
      // c_ already holds the first character, read by attributeList or left there after a comment.
      if (isName(c_)) {
        tok_.push_back(static_cast<char>(c_));
      } else if (!tok_.empty() && isSpace(c_)) {
        key_ = tok_;
        return kAfterKey;
      } else if (!tok_.empty() && c_ == '[') {
        key_ = tok_;
        return kAttributeValue;
      } else if (tok_.empty() && c_ == ';') {
        return noteComment(kKey);
      } else {
        return kError;
      }
      c_ = src_.get();
    }
  }

  int attributeValue() {
    // The key "t" keeps every blank and tab, leading and trailing; other keys drop leading blanks
    // and trim trailing ones.
    const bool keepBlanks = key_ == "t";
    tok_.clear();
    bool started = false;
    for (;;) {
      c_ = src_.get();
      if (c_ == EOF) return kError;
      if (c_ == ']') break;
      if (isLineEnd(c_)) {
        // A line end after content ends the value without a ']', and the next character goes back
        // to attributeList; line ends before content are skipped even for "t".
        if (started) break;
        continue;
      }
      if (isBlankOrTab(c_)) {
        if (keepBlanks || started) {
          tok_.push_back(static_cast<char>(c_));
          started = true;
        }
        continue;
      }
      if (!isValue(c_)) return kError;
      tok_.push_back(static_cast<char>(c_));
      started = true;
    }
    if (!keepBlanks) {
      while (!tok_.empty() && isBlankOrTab(static_cast<unsigned char>(tok_.back())))
        tok_.pop_back();
    }
    Attribute attr;
    attr.key = key_;
    // An empty value is stored as an absent value, which handOver turns into a null pointer.
    if (!tok_.empty()) attr.value = tok_;
    el_.attributes.push_back(std::move(attr));
    return kAttributeList;
  }

  int methodBody() {
    // Read before the first body character, so the recorded start points just after the '('.
    el_.bodyStart = src_.tell();
    // Without a position to come back to, a long body must be kept.
    const bool keepAll = keepLongBodies_ || el_.bodyStart < 0;
    tok_.clear();
    bool started = false;
    for (;;) {
      c_ = src_.get();
      // Carriage returns are dropped, so CR-LF bodies keep only the line feed.
      if (c_ == '\r') continue;
      if (c_ == ')') {
        // Leading ')' characters are skipped; a method body cannot be empty.
        if (!started) continue;
        break;
      }
      if (c_ == EOF) {
        if (!started || !endClosesBody_) return kError;
        break;
      }
      if (c_ == ' ' || c_ == '\t' || c_ == '\n' || isBody(c_)) {
        // Once kKfyBodyKeepMax characters are held, the text is released and only the position of
        // the rest is tracked.
        if (!keepAll && tok_.size() >= static_cast<std::size_t>(kKfyBodyKeepMax)) {
          el_.longBody = true;
          tok_.clear();
          tok_.shrink_to_fit();
          return kLongBodyRest;
        }
        tok_.push_back(static_cast<char>(c_));
        started = true;
        continue;
      }
      return kError;
    }
    // A body that was kept as text has no position; bodyStart is reset so only long bodies carry
    // one.
    el_.bodyStart = -1;
    Attribute attr;
    // The body becomes a keyless attribute appended after any others.
    attr.value = tok_;
    el_.attributes.push_back(std::move(attr));
    return kDone;
  }

  int longBodyRest() {
    for (;;) {
      c_ = src_.get();
      // For a file, EOF inside a long body is an error; for a text it closes the body like ')'.
      if (c_ == EOF && !endClosesBody_) return kError;
      if (c_ == ')' || c_ == EOF) {
        el_.bodyEnd = src_.tell();
        return kDone;
      }
      if (isSpace(c_) || isBody(c_)) continue;
      return kError;
    }
  }

  Source& src_;
  const bool keepLongBodies_;
  const bool endClosesBody_;
  PartialElement el_;
  std::string tok_;
  std::string key_;
  // The current character; states that stop on a character leave it here for the next state, as
  // attributeList does for key().
  int c_ = EOF;
  // The state comment() returns to at the line feed that ends a comment.
  int commentReturn_ = kStart;
};

char* duplicate(const std::optional<std::string>& s, bool& failed) {
  // An absent text gives null without counting as a failure; only a failed copy sets failed.
  if (!s) return nullptr;
  char* copy = strDuplicate(s->c_str());
  if (copy == nullptr) failed = true;
  return copy;
}

// Moves the scanned element into the caller's record.  False (and the
// record cleared) when an allocation fails.
bool handOver(const PartialElement& from, FILE* file, KfyElement* to) {
  bool failed = false;
  to->kind = from.kind;
  to->name = duplicate(from.name, failed);
  to->text = duplicate(from.text, failed);
  // Each node is linked in before its texts are copied, so kfyElementClear can free a partly built
  // list.
  KfyAttr** tail = &to->attributes;
  for (const Attribute& a : from.attributes) {
    KfyAttr* node = new (std::nothrow) KfyAttr{};
    if (node == nullptr) {
      failed = true;
      break;
    }
    *tail = node;
    tail = &node->next;
    node->key = duplicate(a.key, failed);
    node->value = duplicate(a.value, failed);
  }
  if (from.longBody) {
    // Only a long body refers to the file; for a text source file() is null.
    to->bodyFile = file;
    to->bodyStart = from.bodyStart;
    to->bodyEnd = from.bodyEnd;
  }
  if (failed) kfyElementClear(to);
  return !failed;
}

// Per thread, so concurrent readers on different threads each see only their own failure.
thread_local bool tLastReadFailed = false;

template <class Source>
int scanElement(Source& source, bool fromText, KfyElement* element) {
  try {
    // Text reads both keep long bodies and let the end of input close an open body; file reads do
    // neither.
    ElementScanner<Source> scanner(source, fromText, fromText);
    const int state = scanner.run();
    if (state == kEnd) return 0;
    if (state == kDone && handOver(scanner.element(), source.file(), element)) return 1;
  } catch (const std::bad_alloc&) {
    kfyElementClear(element);
  }
  // Reached on kError or a failed handOver; kEnd returned before this, leaving the flag false.
  tLastReadFailed = true;
  return 0;
}

}  // namespace

// True only when the last read on this thread returned 0 because of an error rather than the end
// of input.
bool kfyLastReadFailed() { return tLastReadFailed; }

void kfyElementClear(KfyElement* element) {
  if (element == nullptr) return;
  memFree(element->name);
  memFree(element->text);
  KfyAttr* a = element->attributes;
  while (a != nullptr) {
    KfyAttr* next = a->next;
    memFree(a->key);
    memFree(a->value);
    delete a;
    a = next;
  }
  *element = KfyElement{};
}

int kfyReadElement(FILE* file, KfyElement* element) {
  // Cleared first, so a null element or file returns 0 without counting as a failure.
  tLastReadFailed = false;
  if (element == nullptr) return 0;
  kfyElementClear(element);
  if (file == nullptr) return 0;
  FileSource source(file);
  return scanElement(source, false, element);
}

int kfyReadElementFromString(const char** cursor, KfyElement* element) {
  tLastReadFailed = false;
  if (element == nullptr) return 0;
  kfyElementClear(element);
  if (cursor == nullptr || *cursor == nullptr) return 0;
  StringSource source(*cursor);
  const int result = scanElement(source, true, element);
  *cursor = source.cursor();
  return result;
}

int kfyReadElementFromString(char** cursor, KfyElement* element) {
  if (cursor == nullptr)
    return kfyReadElementFromString(static_cast<const char**>(nullptr), element);
  const char* c = *cursor;
  const int result = kfyReadElementFromString(&c, element);
  // Moves the non-const pointer by the distance the const cursor moved, keeping the caller's
  // pointer type without a cast.
  if (*cursor != nullptr) *cursor += c - *cursor;
  return result;
}
