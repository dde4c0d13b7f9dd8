#pragma once
// Text holding lone low surrogates, as Python's "surrogateescape" decoding
// makes of the bytes that are not UTF-8 (a subprocess's output read as text),
// through compress and decompress and back unchanged.
//
// Inside a call each low surrogate U+DC00..U+DFFF stands in as one character
// of U+10FC00..U+10FFFF (the end of the last private-use plane), which the
// library carries like any other character. compress writes each stand-in of
// its JSON as the JSON escape of the surrogate it stands for ("\udc80"), so
// that a JSON reader gets the surrogate back; decompress reads those escapes
// (and raw low surrogates) the same way and returns the surrogates. A high
// surrogate has no such form: JSON joins it with a following low one into
// another character, so text holding one is refused, and so is text holding
// both a low surrogate and a character of the stand-in range, which could not
// be told apart on the way back.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::python {

// The UTF-8 form of `str` with each low surrogate written as its stand-in.
// False with ValueError naming `parameter` set when the str holds a high
// surrogate or a character of the stand-in range.
bool encode_with_stand_ins(PyObject* str, const char* parameter, std::string& out);

// `json` (a compress result whose input held stand-ins) with each stand-in
// written as the JSON escape of its surrogate.
std::string escape_stand_ins(std::string_view json);

// Whether `json` holds the JSON escape of a low surrogate that no high one
// precedes: what escape_stand_ins writes. Needs no interpreter lock.
bool has_lone_low_escape(std::string_view json);

// `json` with each such escape replaced by its stand-in, in `out`; the reason
// it cannot be when the JSON holds a character of the stand-in range already,
// written out or as an escaped pair (written out, such characters are taken
// for stand-ins when `raw_stand_ins_are_ours`). Needs no interpreter lock.
std::optional<std::string> unescape_to_stand_ins(std::string_view json, bool raw_stand_ins_are_ours,
                                                 std::string& out);

// A new reference: `str` with each stand-in replaced by its surrogate, or
// nullptr with a Python error set. Steals the reference to `str`.
PyObject* restore_surrogates(PyObject* str);

}  // namespace brevitron::python
