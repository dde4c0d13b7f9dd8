#include "plugins/json_plugin/document.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/utils/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <deque>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

struct Span {
  std::size_t off = 0;
  std::size_t len = 0;
  std::size_t end() const { return off + len; }
};

// What an array element or a member value is while the document is read.
enum class ItemKind : std::uint8_t {
  kText,       // final JSON text; in an array, a run of one or more comma-separated elements
  kString,     // the decoded text of a string that becomes a path reference
  kContainer,  // an array or object whose text depends on the references it registers
};

struct Item {
  ItemKind kind = ItemKind::kText;
  Span span;                  // kText, kString: bytes in the pool
  std::size_t container = 0;  // kContainer: index into the containers
};

struct Member {
  Span key;  // decoded key (objects only)
  Item value;
};

struct Container {
  bool object = false;
  std::size_t first = 0;  // first member in the shared member list
  std::size_t count = 0;
};

// An array or object being read.
struct Frame {
  bool object = false;
  bool pending = false;    // it holds something that registers a reference
  bool joins_run = false;  // it continues the text run of its parent array
  std::size_t mark = 0;    // pool offset where its own text starts
  Span key;                // key of the member whose value comes next (objects)
  std::vector<Member> members;
};

// Reads the document through the parser's event interface and writes every
// part that registers nothing as final text at once, so a large document
// costs about its own size: only objects holding a long key or a long string
// (and the containers around them) are kept as structure: their references
// are registered only once the whole text has read as JSON, so a text that
// fails halfway registers nothing.
class Compactor {
 public:
  using Json = nlohmann::json;

  Compactor(std::size_t text_size, DictionaryManager* manager, const JsonOptions& options)
      : manager_(manager), options_(options) {
    pool_.reserve(text_size + 16);
    frames_.resize(1);  // the root, an array frame that receives the one value
  }

  bool null() { return scalar("null"); }
  bool boolean(bool value) { return scalar(value ? "true" : "false"); }
  bool number_integer(Json::number_integer_t value) { return integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return integer(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& raw) {
    // Integers beyond 64 bits arrive here too: their digits stay as written.
    // (The parser refuses numbers beyond the range of a double.)
    if (raw.find_first_of(".eE") == std::string::npos) return scalar(raw);
    number_.clear();
    append_json_float(number_, value);
    return scalar(number_);
  }
  bool string(Json::string_t& value) {
    Frame& frame = top();
    if (registers_string(value)) {
      frame.pending = true;
      frame.members.push_back(Member{frame.key, Item{ItemKind::kString, append_raw(value), 0}});
      return true;
    }
    const bool joins = continue_run(frame);
    const std::size_t start = pool_.size();
    append_json_string(pool_, value);
    add_text(frame, joins, start);
    return true;
  }
  bool binary(Json::binary_t& /*value*/) { return false; }
  bool start_object(std::size_t /*elements*/) { return open(true); }
  bool key(Json::string_t& value) {
    Frame& frame = top();
    frame.key = append_raw(value);
    if (registers_key(value)) frame.pending = true;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*elements*/) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

  // The compact text, once the parser has accepted the whole document.
  std::optional<std::string> finish() {
    if (depth_ != 1 || frames_[0].members.size() != 1) return std::nullopt;
    std::string out;
    render(frames_[0].members[0].value, out);
    return out;
  }

 private:
  Frame& top() { return frames_[depth_ - 1]; }
  std::string_view view(Span span) const { return std::string_view(pool_).substr(span.off, span.len); }

  // Only a string that JSON writes as it is gets a reference: where the
  // reference does not pay, the finishing step writes the value back in its
  // place byte for byte, and a quote, a backslash or a control byte written
  // so would end the string or break the document.
  static bool written_as_is(std::string_view value) { return json_string_size(value) == value.size() + 2; }

  bool registers_string(std::string_view value) const {
    return manager_ != nullptr && value.size() > options_.max_string_len && value.front() != '$' &&
           written_as_is(value);
  }
  bool registers_key(std::string_view key) const {
    return manager_ != nullptr && options_.keys_to_macros && key.size() >= kMinMacroBytes && written_as_is(key);
  }

  Span append_raw(std::string_view value) {
    const Span span{pool_.size(), value.size()};
    pool_.append(value);
    return span;
  }

  template <typename I>
  bool integer(I value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return scalar(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  }

  bool scalar(std::string_view text) {
    Frame& frame = top();
    const bool joins = continue_run(frame);
    const std::size_t start = pool_.size();
    pool_.append(text);
    add_text(frame, joins, start);
    return true;
  }

  // In an array whose last element is text that ends the pool, the next
  // element joins that run after a comma.
  bool continue_run(const Frame& frame) {
    if (frame.object || frame.members.empty()) return false;
    const Item& last = frame.members.back().value;
    if (last.kind != ItemKind::kText || last.span.end() != pool_.size()) return false;
    pool_.push_back(',');
    return true;
  }

  // The text from `start` to the end of the pool becomes the next value of `frame`.
  void add_text(Frame& frame, bool joins, std::size_t start) {
    if (joins) {
      Span& run = frame.members.back().value.span;
      run.len = pool_.size() - run.off;
      return;
    }
    frame.members.push_back(Member{frame.key, Item{ItemKind::kText, Span{start, pool_.size() - start}, 0}});
  }

  bool open(bool object) {
    if (depth_ > kMaxJsonDepth) return false;
    const bool joins = continue_run(top());
    if (frames_.size() == depth_) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.object = object;
    frame.pending = false;
    frame.joins_run = joins;
    frame.mark = pool_.size();
    frame.key = {};
    frame.members.clear();
    if (!object) pool_.push_back('[');
    return true;
  }

  bool close() {
    Frame& frame = top();
    if (!frame.pending) {
      if (frame.object) {
        write_object(frame.members, scratch_);
        pool_.resize(frame.mark);
        pool_.append(scratch_);
      } else {
        pool_.push_back(']');
      }
      const bool joins = frame.joins_run;
      const std::size_t start = frame.mark;
      --depth_;
      add_text(top(), joins, start);
      return true;
    }
    containers_.push_back(Container{frame.object, members_.size(), frame.members.size()});
    members_.insert(members_.end(), frame.members.begin(), frame.members.end());
    --depth_;
    Frame& parent = top();
    parent.pending = true;
    parent.members.push_back(Member{parent.key, Item{ItemKind::kContainer, {}, containers_.size() - 1}});
    return true;
  }

  // An object whose keys and values are all final text, members as written:
  // a reader sees the document in its own order, and a key written twice stays
  // twice, so any reader gets back the value it got from the input.
  void write_object(const std::vector<Member>& members, std::string& out) {
    out.clear();
    out.push_back('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out.push_back(',');
      append_json_string(out, view(members[i].key));
      out.push_back(':');
      out.append(view(members[i].value.span));
    }
    out.push_back('}');
  }

  void render(const Item& item, std::string& out) {
    switch (item.kind) {
      case ItemKind::kText:
        out.append(view(item.span));
        return;
      case ItemKind::kString:
        append_json_string(out, to_readable_path_token(*manager_, view(item.span)));
        return;
      case ItemKind::kContainer:
        render_container(containers_[item.container], out);
        return;
    }
  }

  // Registers the references of one container depth-first, in the order the
  // input writes them, and writes it with its members in that order.
  void render_container(const Container& c, std::string& out) {
    out.push_back(c.object ? '{' : '[');
    for (std::size_t i = 0; i < c.count; ++i) {
      if (i > 0) out.push_back(',');
      const Member& m = members_[c.first + i];
      if (c.object) {
        const std::string_view key = view(m.key);
        append_json_string(out, registers_key(key) ? manager_->get_or_add_macro(key) : std::string(key));
        out.push_back(':');
      }
      render(m.value, out);
    }
    out.push_back(c.object ? '}' : ']');
  }

  DictionaryManager* manager_;
  const JsonOptions& options_;
  std::string pool_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 1;
  std::deque<Member> members_;  // grows without moving what it holds
  std::vector<Container> containers_;
  std::string scratch_;
  std::string number_;
};

}  // namespace

std::optional<std::string> compact_json_document(std::string_view text, DictionaryManager* manager,
                                                 const JsonOptions& options) {
  Compactor compactor(text.size(), manager, options);
  try {
    // The event parser keeps its own nesting on the heap; the compactor
    // refuses documents deeper than kMaxJsonDepth.
    if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &compactor)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return compactor.finish();
}

}  // namespace brevitron
