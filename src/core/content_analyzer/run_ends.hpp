#pragma once
// The ends by which an input is known to be one run of a tool or one
// document, and so read whole by one plugin (see Plugin::reads_whole). Each
// looks at the first and last bytes of the input only, and answers yes only
// when both ends belong to the same run: a text made of many logs or runs
// one after another is not one.

#include <string_view>

namespace brevitron {

// A pytest session: its header ("=== test session starts ===") opens the
// input and its final summary line ("=== 3 failed, 5 passed in 0.41s ===")
// closes it.
bool is_whole_pytest_session(std::string_view head, std::string_view tail);
// One JSON value: the input opens with "{" or "[" and closes with the
// matching bracket, and is not a stream of one-line records.
bool is_whole_json_document(std::string_view head, std::string_view tail);
// A unified diff of one or more files: it opens with "diff --git" (or a
// "--- " and "+++ " pair) and its last line is a line of a hunk.
bool is_whole_diff(std::string_view head, std::string_view tail);
// A YAML document (or a stream of them) in block style: it opens with a
// key, a list item, "---" or a directive, nests, and every line that starts at its
// left edge, in both ends, is one of those or a comment; its last line is
// one of its lines too. Documents that other readers know by their keys (a
// Kubernetes manifest, a CloudFormation template, an Ansible playbook, a
// Compose file) are not claimed here.
bool is_whole_yaml_document(std::string_view head, std::string_view tail);
// A TOML or INI document: it opens with a table header or a key assignment,
// holds a table header, and every line at its left edge, in both ends, is a
// header, an assignment, a comment or the closing bracket of a value.
bool is_whole_toml_document(std::string_view head, std::string_view tail);
// An XML document: after its prolog (declaration, comments, document type)
// a root element opens, and the input ends with that element's end tag.
// JUnit reports (a "testsuites" or "testsuite" root) and web pages have
// readers of their own and are not claimed here.
bool is_whole_xml_document(std::string_view head, std::string_view tail);

}  // namespace brevitron
