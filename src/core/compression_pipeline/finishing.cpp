// Repeated lines are folded here, over the output, rather than as the input is
// read. Folded on reading, a repeat would have to end the paragraph it stands
// in (or the lines would come back out of order), so a pretty-printed JSON
// document with a repeated `"method": "GET",` line would reach its plugin in
// hundreds of pieces, and the worker that reached a line first would decide
// which copy stays text. Here the slicer and the plugins see every line, and
// what they write is read once more in output order: each whole line that already stood earlier
// becomes a reference to a macro whose value is the line with its LF. Plugins
// still compact their own repeats; text that passes through folds here.
//
// Token names are handed out by the registry as workers meet values, so they
// depend on timing; here they are given again in order of first appearance,
// and only entries that something refers to are written.
//
// The stages live apart: folding in folding.cpp, numbering in numbering.cpp.
// This file runs them over one output in order and writes the tokens again.

#include "core/compression_pipeline/finishing.hpp"

#include "core/compression_pipeline/finishing_steps.hpp"

namespace brevitron::finishing {
namespace {

// Whether piece p is the last of its token.
bool last_of_token(const std::vector<Piece>& pieces, std::size_t p) {
  return p + 1 == pieces.size() || pieces[p + 1].token != pieces[p].token;
}

// Where the tokens that each piece writes go in the written list.
struct WriteCounts {
  std::vector<std::size_t> at;            // the first place a piece opens
  std::vector<char> joins_before;         // its first token is a text that joins the one before
  std::vector<std::size_t> joined_places;  // places that texts of several pieces are joined into
  std::size_t places = 0;                 // the list's length
};

// The places a piece's tokens take, one after another: a text that follows a
// text (a reference written as its value, or the text after it) shares its place.
class PlaceWalk {
 public:
  explicit PlaceWalk(std::size_t first) : next_(first) {}
  // The place of the next token, and whether it joins the one before.
  std::pair<std::size_t, bool> take(bool text) {
    const bool joins = text && last_text_ && any_;
    any_ = true;
    last_text_ = text;
    return {joins ? next_ - 1 : next_++, joins};
  }

 private:
  std::size_t next_;
  bool any_ = false;
  bool last_text_ = false;
};

// Counts what each piece writes, on the pool: a piece of a text that is not
// `cut` writes the token whole (its first piece does), a cut one each text
// between its folds (from `text_from` on) and each fold, and the last piece of
// a text the text after its last fold. A text written next to a text joins it;
// `as_text(reference)` tells whether a reference is written as a text.
template <typename AsText>
WriteCounts write_counts(const TokenList& tokens, const std::vector<Piece>& pieces, const FoldLists& folds,
                         const std::vector<char>& cut, const std::vector<std::size_t>& text_from,
                         const AsText& as_text) {
  struct Written {
    std::size_t count = 0;
    bool first_text = false;
    bool last_text = false;
    std::vector<std::size_t> inner_joins;  // its tokens (by place from its first) that texts join into
  };
  std::vector<Written> written_by(pieces.size());
  for_each_part(pieces.size(), [&](std::size_t p) {
    const Piece& piece = pieces[p];
    Written& w = written_by[p];
    PlaceWalk walk(0);
    const auto add = [&](bool text) {
      const auto [place, joins] = walk.take(text);
      if (joins) {
        if (w.inner_joins.empty() || w.inner_joins.back() != place) w.inner_joins.push_back(place);
        return;
      }
      if (w.count++ == 0) w.first_text = text;
      w.last_text = text;
    };
    const Token& token = tokens[piece.token];
    if (!cut[piece.token]) {
      if (piece.begin == 0) add(token.is_text() || (token.is_ref() && as_text(token.text)));
      return;
    }
    std::size_t from = text_from[p];
    for (const Fold& fold : folds.of(p)) {
      if (fold.begin > from) add(true);
      add(as_text(fold.token));
      from = fold.end;
    }
    if (last_of_token(pieces, p) && from < token.text.size()) add(true);
  });
  WriteCounts counts;
  counts.at.assign(pieces.size() + 1, 0);
  counts.joins_before.assign(pieces.size(), 0);
  bool after_text = false;
  std::size_t places = 0;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    counts.at[p] = places;
    const Written& w = written_by[p];
    if (w.count != 0) {
      if (w.first_text && after_text) {
        counts.joins_before[p] = 1;
        counts.joined_places.push_back(places - 1);
      }
      const std::size_t first_place = places - counts.joins_before[p];
      for (const std::size_t k : w.inner_joins) counts.joined_places.push_back(first_place + k);
      places += w.count - counts.joins_before[p];
      after_text = w.last_text;
    }
  }
  counts.at[pieces.size()] = places;
  counts.places = places;
  return counts;
}

// Work that takes milliseconds on one thread and that the steps after it do
// not read: for a large output it runs on a thread of its own meanwhile (as a
// task of the pool it could wait behind the loops that follow and then run
// alone after them); otherwise right away. wait() is where its result is
// needed: it joins the thread and rethrows what the work threw. `work` must
// outlive the Aside.
class Aside {
 public:
  template <typename Work>
  Aside(bool apart, const Work& work) {
    if (!apart) {
      work();
      return;
    }
    thread_ = std::jthread([this, &work] {
      try {
        work();
      } catch (...) {
        failed_ = std::current_exception();
      }
    });
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;

  void wait() {
    if (!thread_.joinable()) return;
    thread_.join();
    if (failed_) std::rethrow_exception(failed_);
  }

 private:
  std::exception_ptr failed_;
  std::jthread thread_;  // joined before failed_ goes
};

// What an inline path dictionary governs keeps its place (no line of it
// folds) and its own tokens (its words are not the run's); so do literal lines.
struct Kept {
  RangeList governed;
  RangeList own;
};

// Folding and numbering over one output, phase by phase: each phase is a
// member below, run in the order run() gives, and leaves what the next reads
// in the members.
class Finisher {
 public:
  Finisher(TokenList& tokens, const DedupConfig* config, DictionaryManager& registry, EntryChoice choice)
      : tokens_(tokens),
        config_(config),
        registry_(registry),
        choice_(choice),
        pieces_(cut_pieces(tokens)),
        engine_(config == nullptr ? DedupConfig{} : *config) {}

  Dictionary run() {
    std::size_t bytes = 0;
    for (const Piece& piece : pieces_) bytes += piece.end - piece.begin;
    const FinishingAlone alone(bytes < kPoolOutputBytes);
    find_lines();
    keep_in_place();
    // Everything else is decided in output order, so the first copy of a line stays text.
    if (config_ != nullptr) fold_repeats();
    // A line of tens of bytes each: its room goes to the texts written below.
    std::vector<PieceLines>().swap(found_);

    // An output of megabytes: its registry is copied on the pool, and the list
    // it is written to is made on the pool meanwhile (a small call never wakes it).
    constexpr std::size_t kPoolBytes = std::size_t{4} << 20;
    large_ = bytes >= kPoolBytes;
    // What each piece writes (see write_counts), and so the written
    // list's length, is known once the folds are: a text that only names a
    // token is written again as one text all the same. Making a million tokens
    // takes milliseconds on one thread: the list is made aside while the words
    // are read and named.
    const std::size_t length = lay_out_folds();
    const auto make_list = [this, length] {
      out_.reserve(length);
      advise_huge_pages(out_.data(), length * sizeof(Token));
      out_.resize(length);
    };
    Aside making(large_, make_list);
    view_.emplace(registry_, large_);
    read_words();
    name_entries();
    // Filling the dictionary's maps takes milliseconds on one thread: it is
    // done aside while the tokens are written below (which read the names and
    // the view only).
    Dictionary dictionary;
    const auto fill_dictionary = [&] { dictionary = dictionary_of(order_, *view_, *renamed_, values_, taken_); };
    Aside filling(large_, fill_dictionary);

    lay_out_places(length);
    making.wait();
    // References written as their values join the texts beside them: the list is shorter.
    out_.resize(counts_.places);
    write_pieces();
    join_parts();
    tokens_ = std::move(out_);
    filling.wait();
    return dictionary;
  }

  // Whether the output was megabytes, finished on the pool.
  bool large() const { return large_; }

  // The parts were copies made only to be joined. The large ones (pieces of
  // texts of megabytes) give their pages back: what is written after the
  // finishing, the output's JSON, takes fresh pages, and would otherwise
  // stack on tens of megabytes that nothing uses any more.
  void give_back_parts() const {
    for (const Parts& piece_parts : parts_) {
      for (const std::string& part : piece_parts.owned) release_pages(part.data(), part.capacity());
    }
  }

 private:
  const RangeList* own_of(std::size_t token) const {
    const auto it = kept_.find(token);
    return it == kept_.end() ? nullptr : &it->second.own;
  }

  // Whole lines long enough to fold, with their hashes, read in parallel; and
  // which pieces hold an inline path dictionary or a literal line.
  void find_lines() {
    const std::uint64_t min_bytes = config_ == nullptr ? 0 : config_->min_bytes();
    found_.resize(pieces_.size());
    for_each_part(pieces_.size(), [&](std::size_t p) {
      const Piece& piece = pieces_[p];
      const Token& token = tokens_[piece.token];
      if (token.is_ref()) return;
      const std::string_view text = token.text;
      PieceLines& lines = found_[p];
      // A piece after a token's first begins a line; the first may continue a
      // line that an earlier token began (a word there is still taken for an
      // inline dictionary, as the dictionary's reader would).
      const bool at_line_start = piece.begin > 0 || starts_line(tokens_, piece.token);
      const bool folds = config_ != nullptr && token.is_text();
      for (std::size_t pos = piece.begin; pos < piece.end;) {
        const std::size_t lf = find_in(text, pos, piece.end, '\n');
        const std::size_t end = lf == std::string_view::npos ? piece.end : lf + 1;
        if (inline_dictionary_at(text, pos)) lines.inline_dictionary = true;
        const bool line_start = pos > piece.begin || at_line_start;
        if (line_start && text[pos] == kLiteralMark) {
          lines.literal = true;
        } else if (folds && line_start && lf != std::string_view::npos && end - pos >= min_bytes) {
          const std::string_view line = text.substr(pos, end - pos);
          lines.lines.push_back({pos, end, line_hash(line)});
        }
        pos = end;
      }
    });
  }

  // The ranges each text holding an inline path dictionary or a literal line keeps.
  void keep_in_place() {
    std::vector<std::size_t> holders;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (found_[p].inline_dictionary || found_[p].literal) holders.push_back(pieces_[p].token);
    }
    kept_ = ranges_of_texts(std::move(holders), [&](std::size_t token) {
      Kept out;
      for (const InlinePathSpan& span : inline_path_spans(tokens_[token].text)) {
        out.governed.emplace_back(span.begin, span.end);
        out.own.insert(out.own.end(), span.own.begin(), span.own.end());
      }
      add_literal_lines(tokens_[token].text, starts_line(tokens_, token), out.own);
      std::sort(out.own.begin(), out.own.end());
      return out;
    });
  }

  // Each whole line that already stood earlier becomes a fold (a reference to
  // its macro), but none that an inline dictionary governs.
  void fold_repeats() {
    for_each_part(pieces_.size(), [&](std::size_t p) {
      const auto spans = kept_.find(pieces_[p].token);
      if (spans == kept_.end()) return;
      Ranges kept_in_place(&spans->second.governed);
      std::erase_if(found_[p].lines, [&](const Candidate& line) { return kept_in_place.overlaps(line.begin, line.end); });
    });
    const bool decided = config_->hash == &line_hash &&
                         fold_by_hash(tokens_, pieces_, found_, *config_, registry_, macro_tokens_, folds_);
    if (!decided) fold_in_order(tokens_, pieces_, found_, engine_, registry_, folds_);
  }

  // Where the text before each piece's first fold starts, and which texts
  // folds cut; gives the written list's length.
  std::size_t lay_out_folds() {
    text_from_.assign(pieces_.size(), 0);
    for (std::size_t p = 0, from = 0; p < pieces_.size(); ++p) {
      if (pieces_[p].begin == 0) from = 0;
      text_from_[p] = from;
      if (!folds_.of(p).empty()) from = folds_.of(p).back().end;
    }
    cut_.assign(tokens_.size(), 0);
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (tokens_[pieces_[p].token].is_text() && !folds_.of(p).empty()) cut_[pieces_[p].token] = 1;
    }
    // The names are not known yet: every reference counts as one, and the
    // list may come out shorter once some are written as their values.
    return write_counts(tokens_, pieces_, folds_, cut_, text_from_, [](std::string_view) { return false; }).places;
  }

  // The words of every piece, with each fold standing for its line, in output order.
  void read_words() {
    const RegistryView& view = *view_;
    words_.resize(pieces_.size());
    has_refs_.assign(pieces_.size(), 0);
    for_each_part(pieces_.size(), [&](std::size_t p) {
      const Piece& piece = pieces_[p];
      const Token& token = tokens_[piece.token];
      FlatHashSet64 seen;
      const auto note = [&](std::string_view word) {
        const RegistryEntry* entry = view.find(word);
        if (entry == nullptr) return false;
        has_refs_[p] = 1;
        if (seen.insert(entry->index + 1)) {
          words_[p].refs.push_back(entry->index);
        } else {
          words_[p].repeats.push_back(entry->index);
        }
        return true;
      };
      if (token.is_ref()) {
        note(token.text);
        return;
      }
      const std::string_view text = token.text;
      Ranges own(own_of(piece.token));
      const auto read = [&](std::size_t from, std::size_t to) {
        for_each_token_word(text, from, to, [&](std::size_t b, std::size_t e) {
          const std::string_view word = text.substr(b, e - b);
          if (own.overlaps(b, e) || !note(word)) words_[p].foreign.push_back(word);
        });
      };
      std::size_t pos = piece.begin;
      for (const Fold& fold : folds_.of(p)) {
        read(pos, fold.begin);
        note(fold.token);
        pos = fold.end;
      }
      read(pos, piece.end);
    });
  }

  // The entries written, in order of first use, and their new names; an
  // entry that does not pay for its line is written at each use: its "new
  // name" is its value.
  void name_entries() {
    const RegistryView& view = *view_;
    order_references(words_, view, order_, foreign_);
    renamed_.emplace(view);
    if (choice_ == EntryChoice::kWhereTheyPay) unpaid_ = take_out_unpaid_entries(words_, view, order_);
    for (std::uint32_t index = 0; index < unpaid_.size(); ++index) {
      if (!unpaid_[index]) continue;
      renamed_->set_value(index, view.at(index).value);
      any_unpaid_ = true;
    }
    taken_ = taken_names(registry_, foreign_);
    values_ = name_references(order_, taken_, view, *renamed_);
    words_ = {};
  }

  // A text that folds or names a token is written again: cut at its folds, a
  // text between two folds (or before the first, or after the last) is one
  // token, though it may cross from one piece into the next. Each fold stands
  // for the text just before it and its reference; the last piece of a text
  // also for the text after its last fold. Texts that end up side by side
  // (the last of one token and the first of the next, or a reference written
  // as its value and the texts around it) share one place, so the list comes
  // out with its adjacent texts joined. Counted here in output order, the
  // tokens are then written to their places on the pool.
  void lay_out_places([[maybe_unused]] std::size_t length) {
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (tokens_[pieces_[p].token].is_text() && has_refs_[p]) cut_[pieces_[p].token] = 1;
    }
    counts_ = write_counts(tokens_, pieces_, folds_, cut_, text_from_,
                           [this](std::string_view token) { return written_as_value(token); });
    assert(counts_.places <= length);
    shared_.assign(counts_.places, 0);  // per place: texts joined into it
    for (const std::size_t place : counts_.joined_places) shared_[place] = 1;
    // Where the text after a piece's last fold goes when it runs on into the
    // next piece: the first token of the next piece that folds or ends the text.
    runs_into_.assign(pieces_.size(), 0);
    for (std::size_t p = pieces_.size(), next = 0; p-- > 0;) {
      if (!cut_[pieces_[p].token]) continue;
      runs_into_[p] = next;
      if (!folds_.of(p).empty() || last_of_token(pieces_, p)) next = first_place(p);
    }
  }

  // The place of a piece's first token.
  std::size_t first_place(std::size_t p) const { return counts_.at[p] - (counts_.joins_before[p] ? 1 : 0); }

  // Whether a reference is written as its value: its entry is not written.
  bool written_as_value(std::string_view token) const {
    const RegistryEntry* entry = any_unpaid_ ? view_->find(token) : nullptr;
    return entry != nullptr && unpaid_[entry->index];
  }

  // A reference token, or the text of its value when the entry is not written.
  Token reference(std::string_view token) const {
    const RegistryEntry* entry = any_unpaid_ ? view_->find(token) : nullptr;
    if (entry != nullptr && unpaid_[entry->index]) return Token::make_text(*entry->value);
    const std::string* name = renamed_->find(token);
    return Token::make_ref(name == nullptr ? std::string(token) : *name);
  }

  // Every piece's tokens to their places; the parts of texts that several
  // pieces (or tokens) make up are kept by their piece, to be joined after.
  void write_pieces() {
    parts_.resize(pieces_.size());
    // Per text written again, its pieces still to be written.
    std::vector<std::atomic<std::uint32_t>> pieces_left(tokens_.size());
    for (const Piece& piece : pieces_) {
      if (cut_[piece.token]) pieces_left[piece.token].fetch_add(1, std::memory_order_relaxed);
    }
    for_each_part(pieces_.size(), [&](std::size_t p) {
      if (!cut_[pieces_[p].token]) {
        write_whole(p);
        return;
      }
      write_cut(p);
      // A piece reads its own bytes only: the last of a text to be written frees it.
      const std::size_t token = pieces_[p].token;
      if (pieces_left[token].fetch_sub(1, std::memory_order_acq_rel) == 1) std::string().swap(tokens_[token].text);
    });
  }

  // Piece p of a token that is not cut: the token, renamed, at its place.
  void write_whole(std::size_t p) {
    const Piece& piece = pieces_[p];
    if (piece.begin != 0) return;
    Token& token = tokens_[piece.token];
    const std::size_t place = first_place(p);
    if (has_refs_[p]) {
      if (token.is_ref()) {
        token = reference(token.text);
      } else {
        token.text = rename_words(token.text, 0, token.text.size(), *renamed_, own_of(piece.token));
      }
    }
    if (shared_[place]) {
      parts_[p].views.emplace_back(place, token.text);  // the token stays until the parts are joined
    } else {
      out_[place] = std::move(token);
    }
  }

  // Piece p of a text cut at its folds: its texts and references at their places.
  void write_cut(std::size_t p) {
    const Piece& piece = pieces_[p];
    const std::string& text = tokens_[piece.token].text;
    const RangeList* own = own_of(piece.token);
    const auto written = [&](std::size_t b, std::size_t e) {
      return has_refs_[p] ? rename_words(text, b, e, *renamed_, own) : text.substr(b, e - b);
    };
    const auto add_part = [&](std::size_t at_place, std::size_t b, std::size_t e) {
      parts_[p].views.emplace_back(at_place, parts_[p].owned.emplace_back(written(b, e)));
    };
    // The text [b, e) at place `at_place`: whole when it began in this piece and has its place alone.
    const auto write = [&](std::size_t at_place, std::size_t b, std::size_t e) {
      if (b >= piece.begin && !shared_[at_place]) {
        out_[at_place] = Token::make_text(written(b, e));
      } else {
        add_part(at_place, std::max(b, piece.begin), e);
      }
    };
    // The places as write_counts counted them.
    PlaceWalk walk(first_place(p));
    std::size_t pos = text_from_[p];
    for (const Fold& fold : folds_.of(p)) {
      if (fold.begin > pos) write(walk.take(true).first, pos, fold.begin);
      Token folded = reference(fold.token);
      const std::size_t place = walk.take(folded.is_text()).first;
      if (folded.is_text() && shared_[place]) {
        parts_[p].views.emplace_back(place, parts_[p].owned.emplace_back(std::move(folded.text)));
      } else {
        out_[place] = std::move(folded);
      }
      pos = fold.end;
    }
    if (last_of_token(pieces_, p)) {
      if (pos < text.size()) write(walk.take(true).first, pos, text.size());
    } else if (std::max(pos, piece.begin) < piece.end) {
      add_part(runs_into_[p], std::max(pos, piece.begin), piece.end);
    }
  }

  // Texts of several parts are joined, each from its parts in output order.
  void join_parts() {
    std::vector<std::vector<std::string_view>> joined;
    std::vector<std::size_t> joined_place;
    for (const Parts& piece_parts : parts_) {
      for (const auto& [place, part] : piece_parts.views) {
        if (joined_place.empty() || joined_place.back() != place) {
          joined_place.push_back(place);
          joined.emplace_back();
        }
        joined.back().push_back(part);
      }
    }
    for_each_part(joined.size(), [&](std::size_t k) {
      out_[joined_place[k]] = Token::make_text(join_views(joined[k]));
    });
  }

  TokenList& tokens_;
  const DedupConfig* config_;
  DictionaryManager& registry_;
  EntryChoice choice_;
  const std::vector<Piece> pieces_;
  std::vector<PieceLines> found_;
  std::unordered_map<std::size_t, Kept> kept_;
  FoldLists folds_;
  std::vector<std::string> macro_tokens_;  // the folds' tokens live here or in the engine
  DedupEngine engine_;
  std::vector<std::size_t> text_from_;  // where the text before the piece's first fold starts
  std::vector<char> cut_;               // per token: written again, cut at its folds or renamed
  TokenList out_;
  std::optional<RegistryView> view_;
  std::vector<UnitWords> words_;
  std::vector<char> has_refs_;
  std::vector<std::uint32_t> order_;
  WordSet foreign_;  // token-shaped words that are not the registry's: read by taken_
  std::optional<NewNames> renamed_;
  std::vector<char> unpaid_;
  bool any_unpaid_ = false;
  Taken taken_;
  std::vector<std::string> values_;
  WriteCounts counts_;
  std::vector<char> shared_;
  std::vector<std::size_t> runs_into_;
  // Parts of the texts that several pieces (or tokens) make up, by place, in
  // output order; the renamed ones are held by their piece.
  struct Parts {
    std::vector<std::pair<std::size_t, std::string_view>> views;
    std::deque<std::string> owned;
  };
  std::vector<Parts> parts_;
  bool large_ = false;
};

}  // namespace

}  // namespace brevitron::finishing

namespace brevitron {

void join_split_lines(TokenList& tokens) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (kept > 0 && tokens[i].is_text() && tokens[kept - 1].is_text() &&
        !tokens[kept - 1].text.ends_with('\n')) {
      tokens[kept - 1].text.append(tokens[i].text);
      continue;
    }
    if (kept != i) tokens[kept] = std::move(tokens[i]);
    ++kept;
  }
  tokens.resize(kept);
}

Dictionary fold_and_number(TokenList& tokens, const DedupConfig* config, DictionaryManager& registry,
                           EntryChoice choice, std::jthread* leftovers) {
  auto finisher = std::make_unique<finishing::Finisher>(tokens, config, registry, choice);
  Dictionary dictionary = finisher->run();
  // Giving back the parts' pages is a system call over each, and freeing the
  // tables a million small frees: on the 100 MiB real-log mix about 15 ms on
  // the pool that the rest of the call waited for.
  if (leftovers != nullptr && finisher->large()) {
    *leftovers = std::jthread([finisher = std::move(finisher)] { finisher->give_back_parts(); });
  } else {
    finisher->give_back_parts();
  }
  return dictionary;
}

}  // namespace brevitron
