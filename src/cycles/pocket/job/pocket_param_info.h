// What each PCF setting of the pocket cycle means: the kind of value it
// takes, its unit and one line on what it does.  The pocket reference
// (docs/pocket-keys.md) is generated from this table; a test keeps it
// equal to the names the cycle's reader looks up.
//
// The table is constant data.
#pragma once

struct PktParamInfo {
  const char* name;
  const char* value;  // "number", "true/false", "file", "text", or the words it takes
  const char* unit;   // "mm", "mm/min", "degrees", "count", or ""
  const char* what;   // one line: what the setting does
};

// Every setting in the order the cycle reads them, ended by a null name.
extern const PktParamInfo kPktParamInfo[];
