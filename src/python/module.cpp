// The CPython 3.13 extension module: `compress(text)` and `decompress(output_json)`.
// Importing registers the two functions and nothing else. Every failure reaches
// Python as one of the documented exceptions; no C++ exception crosses into the
// interpreter.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "api/api.hpp"
#include "api/text_buffers.hpp"
#include "python/lone_surrogates.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cxxabi.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using brevitron::ApiErrorKind;
using brevitron::ApiResult;

// `value` when it is a str; nullptr with the TypeError naming `parameter` set.
PyObject* str_or_type_error(PyObject* value, const char* parameter) {
  if (PyUnicode_Check(value)) return value;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to 'str'", parameter,
               Py_TYPE(value)->tp_name);
  return nullptr;
}

// The single str argument, by position or by keyword; nullptr with a Python error set.
PyObject* take_str_argument(PyObject* args, PyObject* kwargs, const char* function, const char* parameter) {
  static constexpr std::size_t kMaxName = 32;
  char format[kMaxName];
  PyOS_snprintf(format, sizeof(format), "O:%s", function);
  char* keywords[] = {const_cast<char*>(parameter), nullptr};
  PyObject* value = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &value)) return nullptr;
  return str_or_type_error(value, parameter);
}

// The str's UTF-8 form, kept by the str; nullptr with a Python error set.
const char* utf8_of(PyObject* value, Py_ssize_t* size) {
  // A str with lone surrogates raises the host's UnicodeEncodeError here; the
  // callers then carry its low ones through stand-ins (python/lone_surrogates.hpp).
  return PyUnicode_AsUTF8AndSize(value, size);
}

// A large buffer the module writes on every large call (compress's JSON,
// decompress's whole text before its last stages) is kept from one call to
// the next, so the next call writes into pages already mapped. A fresh
// buffer takes a page fault, and the zeroing of a page, for every page it
// touches: on the real-log mix that cost ten times the encoding itself, and
// was the largest share of what the module added to the C++ call. Between
// calls the pages are released lazily: the system takes them back when it
// runs short of memory, and until then they cost nothing to write again, but
// they still count as the process's own. Buffers under kMinBytes are left to
// the allocator, and none above kMaxBytes is held between calls: an idle
// process keeps at most that much per buffer, however large its last call
// was (the faults of a call that large are a small part of its time). A call
// made while another holds the buffer gets a fresh one.
class KeptBuffer {
 public:
  static constexpr std::size_t kMinBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

  // The kept buffer, emptied, or an empty string.
  std::string take() noexcept {
    std::unique_ptr<std::string> kept(slot_.exchange(nullptr, std::memory_order_acquire));
    if (kept == nullptr) return {};
    std::string buffer = std::move(*kept);
    buffer.clear();
    return buffer;
  }

  // Keeps `buffer`'s room for the next call, in place of any buffer kept meanwhile.
  void keep(std::string&& buffer) noexcept {
    if (buffer.capacity() < kMinBytes || buffer.capacity() > kMaxBytes) return;
    auto* holder = new (std::nothrow) std::string(std::move(buffer));
    if (holder == nullptr) return;
    brevitron::release_pages_lazily(holder->data(), holder->capacity());
    delete slot_.exchange(holder, std::memory_order_acq_rel);
  }

 private:
  std::atomic<std::string*> slot_{nullptr};
};

KeptBuffer g_kept_json;  // compress's JSON for a large input
KeptBuffer g_kept_text;  // decompress's whole text before its last stages

// From this many characters a str that is not ASCII is encoded on the worker
// pool, by pieces of kEncodePieceChars; below it the interpreter's own
// encoder is as fast.
constexpr Py_ssize_t kParallelEncodeChars = Py_ssize_t{4} << 20;
constexpr std::size_t kEncodePieceChars = std::size_t{1} << 20;

// Logs are mostly ASCII: runs of it are measured and encoded at once. The
// leading ASCII characters of data[begin, end), copied to `out` when given:
// for 1-byte characters, the whole run (the bytes are UTF-8 as they stand);
// for 2-byte ones, the run to a multiple of 16 short of the first other
// character; none for 4-byte ones, which go one at a time.
template <typename Unit>
std::size_t ascii_run(const Unit* data, std::size_t begin, std::size_t end, char* out) {
  if constexpr (sizeof(Unit) == 1) {
    const std::size_t run =
        brevitron::text::ascii_run(std::string_view(reinterpret_cast<const char*>(data) + begin, end - begin), 0);
    if (out != nullptr) std::memcpy(out, data + begin, run);
    return run;
  }
  std::size_t i = begin;
#if defined(__SSE2__)
  if constexpr (sizeof(Unit) == 2) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 16 <= end; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 8));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xFFFF) {
        break;
      }
      if (out != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - begin)), _mm_packus_epi16(a, b));
    }
  }
#else
  (void)data;
  (void)end;
  (void)out;
#endif
  return i - begin;
}

// UTF-8 bytes of the characters [begin, end) of a str's data; SIZE_MAX when
// one of them is a lone surrogate.
template <typename Unit>
std::size_t utf8_bytes(const Unit* data, std::size_t begin, std::size_t end) {
  std::size_t bytes = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (const std::size_t run = ascii_run(data, i, end, static_cast<char*>(nullptr)); run != 0) {
      i += run;
      bytes += run;
      if (i == end) break;
    }
    const Py_UCS4 c = data[i];
    if (c >= 0xD800 && c <= 0xDFFF) return SIZE_MAX;
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return bytes;
}

template <typename Unit>
void encode_utf8(const Unit* data, std::size_t begin, std::size_t end, char* out) {
  for (std::size_t i = begin; i < end; ++i) {
    if (const std::size_t run = ascii_run(data, i, end, out); run != 0) {
      i += run;
      out += run;
      if (i == end) break;
    }
    const Py_UCS4 c = data[i];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// The str's UTF-8 form for one call, in `view`. A large str that is not ASCII
// is encoded on the worker pool into `scratch`, leaving the str as it was:
// the interpreter's encoder works alone, and keeps its result in the str for
// as long as the str lives. False with a Python error set.
template <typename Unit>
bool encode_by_pieces(PyObject* value, const Unit* data, std::string& scratch, std::string_view& view) {
  const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(value));
  const std::size_t pieces = (length + kEncodePieceChars - 1) / kEncodePieceChars;
  const auto piece_end = [&](std::size_t p) { return std::min(length, (p + 1) * kEncodePieceChars); };
  std::vector<std::size_t> offsets(pieces + 1, 0);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t p) {
    offsets[p + 1] = utf8_bytes(data, p * kEncodePieceChars, piece_end(p));
  });
  for (std::size_t p = 0; p < pieces; ++p) {
    if (offsets[p + 1] == SIZE_MAX) {
      Py_ssize_t size = 0;
      const char* utf8 = utf8_of(value, &size);  // raises the host's error for the lone surrogate
      if (utf8 == nullptr) return false;
      view = std::string_view(utf8, static_cast<std::size_t>(size));
      return true;
    }
    offsets[p + 1] += offsets[p];
  }
  scratch.reserve(offsets.back());
  brevitron::advise_huge_pages(scratch.data(), offsets.back());
  brevitron::overwrite_to_size(scratch, offsets.back(), [&](char* out) {
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t p) {
      encode_utf8(data, p * kEncodePieceChars, piece_end(p), out + offsets[p]);
    });
  });
  view = scratch;
  return true;
}

bool utf8_for_call(PyObject* value, std::string& scratch, std::string_view& view) {
  if (PyUnicode_IS_ASCII(value) || PyUnicode_GET_LENGTH(value) < kParallelEncodeChars) {
    Py_ssize_t size = 0;
    const char* utf8 = utf8_of(value, &size);
    if (utf8 == nullptr) return false;
    view = std::string_view(utf8, static_cast<std::size_t>(size));
    return true;
  }
  switch (PyUnicode_KIND(value)) {
    case PyUnicode_1BYTE_KIND: return encode_by_pieces(value, PyUnicode_1BYTE_DATA(value), scratch, view);
    case PyUnicode_2BYTE_KIND: return encode_by_pieces(value, PyUnicode_2BYTE_DATA(value), scratch, view);
    default: return encode_by_pieces(value, PyUnicode_4BYTE_DATA(value), scratch, view);
  }
}

// utf8_for_call, with running out of memory raised as the calling function's
// RuntimeError. A str holding lone surrogates is encoded with their stand-ins
// into `scratch` instead, and `stand_ins` is set.
bool utf8_argument(PyObject* value, const char* parameter, std::string& scratch, std::string_view& view,
                   bool& stand_ins, const char* fault_prefix) {
  try {
    if (utf8_for_call(value, scratch, view)) return true;
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
    if (!brevitron::python::encode_with_stand_ins(value, parameter, scratch)) return false;
    view = scratch;
    stand_ins = true;
    return true;
  } catch (const std::bad_alloc&) {
    PyErr_Format(PyExc_RuntimeError, "%sout of memory", fault_prefix);
    return false;
  }
}

PyObject* error_to_python(const brevitron::ApiError& error) {
  const std::string& detail = error.message;
  switch (error.kind) {
    case ApiErrorKind::kCompression:
      PyErr_Format(PyExc_RuntimeError, "Compression error: %s", detail.c_str());
      break;
    case ApiErrorKind::kDeserialize:
      PyErr_Format(PyExc_ValueError, "Deserialize error: %s", detail.c_str());
      break;
    case ApiErrorKind::kDecompression:
      PyErr_Format(PyExc_RuntimeError, "Decompression error: %s", detail.c_str());
      break;
  }
  return nullptr;
}

// From this size a text becomes a str on the worker pool, by pieces of about
// kDecodePieceBytes; below it the interpreter's own decoder is as fast.
constexpr std::size_t kParallelDecodeBytes = std::size_t{4} << 20;
constexpr std::size_t kDecodePieceBytes = std::size_t{1} << 20;
constexpr std::size_t kDecodeRounds = 4;

// What a piece of UTF-8 holds: its characters, and the widest of them.
struct PieceShape {
  std::size_t chars = 0;
  Py_UCS4 widest = 0x7F;
  bool valid = true;
};

#if defined(__SSE2__)
// The 16 bytes at `p`, and a bit for each of them that is not ASCII.
struct Block16 {
  explicit Block16(const char* p)
      : bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), not_ascii(_mm_movemask_epi8(bytes)) {}
  __m128i bytes;
  int not_ascii;
};

// Writes 16 ASCII bytes as 16 characters of the str's width.
template <typename Unit>
void widen16(__m128i bytes, Unit* out) {
  if constexpr (sizeof(Unit) == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    if constexpr (sizeof(Unit) == 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), high);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
    }
  }
}
#endif

// The character at `pos` of valid UTF-8, `pos` moved past it; nullopt where
// the bytes are no valid sequence (a U+FFFD written out is one).
std::optional<Py_UCS4> valid_char_at(std::string_view piece, std::size_t& pos) {
  const std::size_t at = pos;
  const char32_t c = brevitron::text::decode_at(piece, pos);
  if (c == 0xFFFD && pos - at != 3) return std::nullopt;
  return static_cast<Py_UCS4>(c);
}

// Checks, counts and measures the piece in one pass; logs are mostly ASCII,
// so a run of it is passed at once.
PieceShape shape_of(std::string_view piece) {
  PieceShape shape;
  for (std::size_t pos = 0; pos < piece.size();) {
    if (static_cast<unsigned char>(piece[pos]) < 0x80) {
      const std::size_t run = brevitron::text::ascii_run(piece, pos);
      pos += run;
      shape.chars += run;
      continue;
    }
    const std::optional<Py_UCS4> c = valid_char_at(piece, pos);
    if (!c) {
      shape.valid = false;
      return shape;
    }
    ++shape.chars;
    shape.widest = std::max(shape.widest, *c);
  }
  return shape;
}

// Writes valid UTF-8 as characters of the str's width; ASCII 16 bytes at once.
template <typename Unit>
void decode_piece(std::string_view piece, Unit* out) {
  for (std::size_t pos = 0; pos < piece.size();) {
#if defined(__SSE2__)
    if (pos + 16 <= piece.size()) {
      const Block16 block(piece.data() + pos);
      if (block.not_ascii == 0) {
        widen16(block.bytes, out);
        out += 16;
        pos += 16;
        continue;
      }
      for (const std::size_t end = pos + static_cast<std::size_t>(__builtin_ctz(block.not_ascii)); pos < end; ++pos) {
        *out++ = static_cast<unsigned char>(piece[pos]);
      }
    }
#endif
    const auto b = static_cast<unsigned char>(piece[pos]);
    if (b < 0x80) {
      *out++ = b;
      ++pos;
    } else {
      *out++ = static_cast<Unit>(brevitron::text::decode_at(piece, pos));
    }
  }
}

// The text, given in pieces that end at line ends, as a str. A large one is
// measured and decoded by pieces on the worker pool, straight into the str:
// the interpreter's decoder works alone and first writes into a buffer of its
// own. The text and the str it becomes are the largest buffers of a call, so
// the text is decoded in kDecodeRounds rounds, and the pages each round read
// are handed back before the next: the str grows while the text shrinks, and
// the two are not resident whole together. Handing back each piece's pages
// as it was done made every worker stop for the system's flush of its address
// cache, once for each megabyte; once a round costs little. Text that is not
// valid UTF-8 goes to the interpreter's decoder, which replaces what is
// invalid.
// REQUIRES: the parts are not read once the str is made (a kept buffer is
// written whole before it is read again).
PyObject* text_to_python(const std::vector<std::string>& parts) {
  std::size_t total = 0;
  for (const std::string& part : parts) total += part.size();
  const auto decode_whole = [&]() -> PyObject* {
    if (parts.size() == 1) {
      return PyUnicode_DecodeUTF8(parts.front().data(), static_cast<Py_ssize_t>(parts.front().size()), "replace");
    }
    const std::vector<std::string_view> views(parts.begin(), parts.end());
    const std::string text = brevitron::join_views(views);
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  };
  if (total < kParallelDecodeBytes) return decode_whole();
  std::vector<std::string_view> pieces;
  for (const std::string& part : parts) {
    for (std::size_t pos = 0; pos < part.size();) {
      std::size_t end = std::min(part.size(), pos + kDecodePieceBytes);
      // Pieces start at a character's first byte.
      while (end < part.size() && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) ++end;
      pieces.emplace_back(part.data() + pos, end - pos);
      pos = end;
    }
  }
  std::vector<PieceShape> shapes(pieces.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) shapes[i] = shape_of(pieces[i]);
  });
  std::vector<std::size_t> offsets(pieces.size() + 1, 0);
  Py_UCS4 widest = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!shapes[i].valid) return decode_whole();
    offsets[i + 1] = offsets[i] + shapes[i].chars;
    widest = std::max(widest, shapes[i].widest);
  }
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(offsets.back()), widest);
  if (str == nullptr) return nullptr;
  const int kind = PyUnicode_KIND(str);
  void* data = PyUnicode_DATA(str);
  brevitron::advise_huge_pages(data, offsets.back() * static_cast<std::size_t>(kind));
  for (std::size_t round = 0; round < kDecodeRounds; ++round) {
    const std::size_t first = pieces.size() * round / kDecodeRounds;
    const std::size_t last = pieces.size() * (round + 1) / kDecodeRounds;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(first, last, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        switch (kind) {
          case PyUnicode_1BYTE_KIND: decode_piece(pieces[i], static_cast<Py_UCS1*>(data) + offsets[i]); break;
          case PyUnicode_2BYTE_KIND: decode_piece(pieces[i], static_cast<Py_UCS2*>(data) + offsets[i]); break;
          default: decode_piece(pieces[i], static_cast<Py_UCS4*>(data) + offsets[i]); break;
        }
      }
    });
    // What the round read is given back, a run of pieces of one part at a
    // time; the last round's goes with the parts.
    if (round + 1 == kDecodeRounds) break;
    for (std::size_t i = first; i < last;) {
      const char* begin = pieces[i].data();
      const char* end = begin + pieces[i].size();
      for (++i; i < last && pieces[i].data() == end; ++i) end += pieces[i].size();
      brevitron::release_pages(begin, static_cast<std::size_t>(end - begin));
    }
  }
  return str;
}

// compress's JSON as a str; the JSON's string is kept for the next call.
PyObject* json_result_to_python(ApiResult&& result) {
  if (!result) return error_to_python(result.error());
  std::vector<std::string> parts;
  parts.push_back(std::move(*result));
  PyObject* str = text_to_python(parts);
  g_kept_json.keep(std::move(parts.front()));
  return str;
}

PyObject* pieces_result_to_python(brevitron::ApiPieces&& result) {
  if (!result) return error_to_python(result.error());
  return text_to_python(*result);
}

// Runs one entry point; an internal fault, running out of memory included,
// becomes the function's RuntimeError, so callers need to handle only the
// documented exceptions.
template <typename Call, typename Convert>
PyObject* guarded(Call call, Convert convert, const char* fault_prefix) {
  try {
    return convert(call());
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being ended (see retake_interpreter_lock): let it end
  } catch (const std::bad_alloc&) {
    PyErr_Format(PyExc_RuntimeError, "%sout of memory", fault_prefix);
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_RuntimeError, "%s%s", fault_prefix, e.what());
  } catch (...) {
    PyErr_Format(PyExc_RuntimeError, "%sinternal fault", fault_prefix);
  }
  return nullptr;
}

// Takes the interpreter's lock back after a call. A thread that asks for it
// while the interpreter finalises (a daemon thread whose call outlived the
// main thread) is ended by the interpreter with a forced unwind, and a forced
// unwind that meets a frame which may not throw, or a handler that swallows
// it, ends the whole process with SIGABRT instead of its own exit status. So
// a thread that sees the interpreter finalising never asks: it waits, holding
// nothing, until the process has exited around it. One that asks just before
// finalising starts is unwound through frames that let it pass (guarded).
void retake_interpreter_lock(PyThreadState* state) {
  if (Py_IsFinalizing()) {
    for (;;) poll(nullptr, 0, -1);
  }
  PyEval_RestoreThread(state);
}

// Runs `call` with the interpreter's lock released, so other Python threads
// run while a large text is worked on. The call reads only C++ data and the
// UTF-8 text of a str that the call's arguments keep alive; the lock is
// taken back before anything, a thrown exception included, reaches Python,
// and never from a destructor (see retake_interpreter_lock).
template <typename Call>
auto without_interpreter_lock(Call call) {
  PyThreadState* state = PyEval_SaveThread();
  try {
    auto result = call();
    retake_interpreter_lock(state);
    return result;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    retake_interpreter_lock(state);
    throw;
  }
}

// The UTF-8 copy of a str argument is not read once the call is done: it
// goes before the result is made a str, not held beside it (nor kept for
// the next call, where its pages would stay resident between calls).
void free_input_copy(std::string& scratch) noexcept { std::string().swap(scratch); }

// A call that handles this much text first has large blocks mapped apart
// (see brevitron::map_large_blocks_apart), once for the process: a process
// that makes only small calls keeps the allocator's own behaviour.
void on_large_call(std::size_t bytes) {
  if (bytes < brevitron::kGiveBackMinBytes) return;
  static const bool mapped_apart = [] {
    brevitron::map_large_blocks_apart();
    return true;
  }();
  (void)mapped_apart;
}

// A large call's result becomes a str beside what the call freed: the heaps
// of its workers hold tens of megabytes of free pages (more than the result
// itself), which would stay resident under the str and raise the call's peak.
// They go back to the system before the str is made, while the interpreter's
// lock is still released.
void give_back_before_result(std::size_t handled) noexcept { brevitron::give_back_free_memory(handled); }

// Once a large call's results are Python objects and its buffers freed, the
// free memory goes back to the system, with the interpreter's lock released
// meanwhile (see brevitron::give_back_free_memory).
void give_back_free_memory(std::size_t handled) {
  if (handled < brevitron::kGiveBackMinBytes) return;
  PyThreadState* state = PyEval_SaveThread();
  brevitron::give_back_free_memory(handled);
  retake_interpreter_lock(state);
}

// compress's keyword-only switches, read into `options`; false with a Python error set.
bool read_compress_options(PyObject* compact, PyObject* profile, brevitron::CompressOptions& options) {
  if (compact != nullptr) {
    if (!PyBool_Check(compact)) {
      PyErr_Format(PyExc_TypeError, "argument 'vcs_compact': expected bool, got '%s'", Py_TYPE(compact)->tp_name);
      return false;
    }
    options.vcs_compact = compact == Py_True;
  }
  if (profile == nullptr || profile == Py_None) return true;
  if (!PyUnicode_Check(profile)) {
    PyErr_Format(PyExc_TypeError, "argument 'vcs_profile': expected str or None, got '%s'", Py_TYPE(profile)->tp_name);
    return false;
  }
  Py_ssize_t size = 0;
  const char* name = PyUnicode_AsUTF8AndSize(profile, &size);
  if (name == nullptr) return false;
  const std::optional<brevitron::VcsProfile> known =
      brevitron::vcs_profile_named(std::string_view(name, static_cast<std::size_t>(size)));
  if (!known) {
    PyErr_Format(PyExc_ValueError,
                 "argument 'vcs_profile': expected None, 'status', 'log', 'diff' or 'other', got %R", profile);
    return false;
  }
  options.vcs_profile = *known;
  return true;
}

PyObject* py_compress(PyObject* /*self*/, PyObject* args, PyObject* kwargs) {
  PyObject* value = nullptr;
  PyObject* compact = nullptr;
  PyObject* profile = nullptr;
  static const char* keywords[] = {"text", "vcs_compact", "vcs_profile", nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OO:compress", const_cast<char**>(keywords), &value, &compact,
                                   &profile)) {
    return nullptr;
  }
  if (str_or_type_error(value, "text") == nullptr) return nullptr;
  brevitron::CompressOptions options;
  if (!read_compress_options(compact, profile, options)) return nullptr;
  std::string scratch;
  std::string_view text;
  bool stand_ins = false;
  if (!utf8_argument(value, "text", scratch, text, stand_ins, "Compression error: ")) return nullptr;
  const std::size_t handled = text.size();
  on_large_call(handled);
  PyObject* out = guarded(
      [&] {
        return without_interpreter_lock([&] {
          // A large input's JSON is large too: written in the last one's room.
          std::string room = text.size() >= KeptBuffer::kMinBytes ? g_kept_json.take() : std::string();
          // The module's own UTF-8 copy is handed over: the call frees it as
          // soon as it is not read any more.
          ApiResult result = text.data() == scratch.data() && !scratch.empty()
                                 ? brevitron::compress_owned_into(std::move(scratch), std::move(room), options)
                                 : brevitron::compress_into(text, std::move(room), options);
          free_input_copy(scratch);
          if (stand_ins && result) *result = brevitron::python::escape_stand_ins(*result);
          give_back_before_result(handled);
          return result;
        });
      },
      json_result_to_python, "Compression error: ");
  give_back_free_memory(handled);
  return out;
}

PyObject* py_decompress(PyObject* /*self*/, PyObject* args, PyObject* kwargs) {
  PyObject* value = take_str_argument(args, kwargs, "decompress", "output_json");
  if (value == nullptr) return nullptr;
  std::string scratch;
  std::string_view json;
  bool stand_ins = false;
  if (!utf8_argument(value, "output_json", scratch, json, stand_ins, "Decompression error: ")) return nullptr;
  std::string unescaped;
  if (stand_ins) {
    // Raw low surrogates, and perhaps escaped ones too.
    if (const auto problem = brevitron::python::unescape_to_stand_ins(json, true, unescaped)) {
      PyErr_Format(PyExc_ValueError, "Deserialize error: %s", problem->c_str());
      return nullptr;
    }
    json = unescaped;
  }
  // What the call wrote counts too: a short JSON may expand to a long text.
  std::size_t handled = json.size();
  on_large_call(handled);
  PyObject* out = guarded(
      [&] {
        return without_interpreter_lock([&] {
          // A large output expands to a larger text: written in the last one's room.
          std::string room = json.size() >= KeptBuffer::kMinBytes ? g_kept_text.take() : std::string();
          // The module's own UTF-8 copy goes as soon as the output is read
          // from it, not held beside the text it expands to.
          const auto copy_of = [&](std::string_view text) -> std::string* {
            if (!scratch.empty() && text.data() == scratch.data()) return &scratch;
            if (!unescaped.empty() && text.data() == unescaped.data()) return &unescaped;
            return nullptr;
          };
          brevitron::ApiPieces result = brevitron::decompress_pieces_into(json, room, copy_of(json));
          // The escapes of lone low surrogates that compress writes are no
          // JSON the reader takes: looked for only when it has refused the
          // text, so other outputs cost nothing more.
          if (!stand_ins && !result && result.error().kind == ApiErrorKind::kDeserialize &&
              brevitron::python::has_lone_low_escape(json)) {
            if (auto problem = brevitron::python::unescape_to_stand_ins(json, false, unescaped)) {
              result = std::unexpected(brevitron::ApiError{ApiErrorKind::kDeserialize, std::move(*problem)});
            } else {
              stand_ins = true;
              result = brevitron::decompress_pieces_into(unescaped, room, copy_of(unescaped));
            }
          }
          if (result) {
            for (const std::string& piece : *result) handled += piece.size();
          }
          g_kept_text.keep(std::move(room));
          free_input_copy(scratch);
          std::string().swap(unescaped);
          give_back_before_result(handled);
          return result;
        });
      },
      [&](brevitron::ApiPieces&& result) {
        PyObject* text = pieces_result_to_python(std::move(result));
        return stand_ins ? brevitron::python::restore_surrogates(text) : text;
      },
      "Decompression error: ");
  give_back_free_memory(handled);
  return out;
}

PyMethodDef kMethods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_compress)),
     METH_VARARGS | METH_KEYWORDS,
     "compress(text, *, vcs_compact=False, vcs_profile=None)\n--\n\n"
     "Python 绑定 `compress`：以默认配置构建压缩流水线，对输入文本执行 Token 压缩，并将 `CompressionOutput` "
     "序列化为 JSON 字符串返回。\n"
     "Python 绑定：用完整插件链压缩文本，返回序列化为 JSON 的 `CompressionOutput`。\n\n"
     "vcs_compact=True switches the version-control compactors on for this call; vcs_profile (None, 'status', "
     "'log', 'diff' or 'other') names the kind of version-control output the text is, for the routing to prefer. "
     "Both hold for this call only.\n\n"
     "Lone low surrogates (what errors='surrogateescape' decoding makes of bytes that are not UTF-8) are carried: "
     "the JSON holds them as escapes and decompress gives them back. A lone high surrogate raises ValueError."},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_decompress)),
     METH_VARARGS | METH_KEYWORDS,
     "decompress(output_json)\n--\n\n"
     "Python 绑定 `decompress`：解析 `CompressionOutput` JSON，以重水合流水线还原原始文本并返回。\n"
     "Python 绑定：反序列化 JSON 为 `CompressionOutput`，经还原流水线恢复原始文本。\n\n"
     "Lines of the input that reached the output unchanged come back byte for byte; every returned line ends "
     "with a line feed. The output is untrusted input: all of decompress (reference expansion, the plugins' "
     "record expansion, space runs, rebuilt lines) may add at most 256 bytes per byte of `output_json`, and "
     "never less than 16 MiB in all. What would go beyond that budget stays unexpanded in the returned text, "
     "as unresolved references do. Lone low surrogates that compress carried come back as they went in."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
  if (PyModule_AddFunctions(module, kMethods) != 0) return -1;
  return PyModule_AddStringConstant(module, "__version__", BREVITRON_VERSION);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "brevitron",
    "注册 Python 绑定模块：导出 `compress`/`decompress` 函数。",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_brevitron() { return PyModuleDef_Init(&kModule); }
