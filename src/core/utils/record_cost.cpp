/*
 * Compares byte lengths first, which is cheap, and only then estimates tokens, with one trailing
 * LF cut from each text.
 */
#include "core/utils/record_cost.hpp"

#include "core/utils/model_tokens.hpp"

namespace brevitron {

bool costs_no_more(std::string_view record, std::string_view line) {
  if (record.size() > line.size()) return false;
  if (record.ends_with('\n')) record.remove_suffix(1);
  if (line.ends_with('\n')) line.remove_suffix(1);
  return estimated_model_tokens(record) <= estimated_model_tokens(line);
}

}  // namespace brevitron
